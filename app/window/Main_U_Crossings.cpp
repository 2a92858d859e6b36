// The crossings of the tracks in the window: marked over the map with
// "Показать пересечения" and counted per track on the page "Треки". Finding
// them takes a pass over the survey, so they are kept until it changes and
// a pan or a zoom only places the marks anew.
#include "CrossingMarks_u.h"
#include "Crossings_u.h"
#include "History_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "ui_Main_U.h"

TMainForm::TCrossingsMark TMainForm::CrossingsMark() const {
  const TScanTrackData& data = *FScanData;
  return TCrossingsMark{data.FHistory->Changes(), data.FTrackRecs.FCount, data.FTracks.FCount,
                        DefaultCrossingDistance(data)};
}

void TMainForm::ForgetChangedCrossings() {
  const TCrossingsMark now = CrossingsMark();
  if (now == FCrossingsMark) return;
  FCrossingsMark = now;
  FCrossings.clear();
  FCrossingsFound = false;
  FTrackCrossings.clear();
  ShowTrackCrossings();
}

const std::vector<TCrossing>& TMainForm::CurrentCrossings() {
  ForgetChangedCrossings();
  if (FCrossingsFound) return FCrossings;
  const TScanTrackData& data = *FScanData;
  FCrossings = FindCrossings(data, DefaultCrossingDistance(data));
  FCrossingsFound = true;
  KeepTrackCrossings(CrossingsByTrack(FCrossings, data.FTracks.FCount));
  return FCrossings;
}

void TMainForm::KeepTrackCrossings(std::vector<TTrackCrossings> bytrack) {
  ForgetChangedCrossings();
  FTrackCrossings = std::move(bytrack);
  ShowTrackCrossings();
}

void TMainForm::ShowCrossingsCheckClick() {
  // The crossing distance follows the fields of the model.
  UpdateOptions();
  RedrawPicture();
}

void TMainForm::ShowCrossingMarks() {
  std::vector<TCrossingMark> marks;
  if (ui->ShowCrossingsCheck->isChecked()) {
    const TStandardCoordRecountRec& view = FScanData->FCoordToPixelsRecount.CoordRec;
    for (const TCrossing& c : CurrentCrossings()) {
      const TMyPoint p = view.ReoountCoordsToPixels(c.X, c.Y);
      if (p.x >= 0 && p.x < ImageWidth() && p.y >= 0 && p.y < ImageHeight())
        marks.push_back(TCrossingMark{QPoint(p.x, p.y), CrossingDifferenceColour(c.Difference())});
    }
  }
  FCrossingMarks->SetMarks(std::move(marks));
}
