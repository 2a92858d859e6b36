// How the window writes the times of soundings and the bad stretches of a
// track, alike on every page and in every message.
#pragma once

#include <QString>

class TScanTrackData;
struct TBadStretch;

// Seconds since 1970 as the UTC "yyyy-MM-dd HH:mm:ss".
QString UtcTimeText(double seconds);
// Metres to the centimetre ("0.00", never "-0.00").
QString CentimetresText(double metres);
// "name: from – to, точек: 57, медиана разности +2.05 м": from and to are the
// times of its first and last sounding where both are known (the second
// without its date when it is the same), else their numbers in the track.
QString BadStretchText(const TScanTrackData& data, const TBadStretch& stretch);
