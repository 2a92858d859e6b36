// The few options of a map for the water, asked before its file: the GPX
// tracks' least distance between points, the map's name, the MBTiles' zoom
// levels below the grid's own, and the Garmin map's family ID. Each export
// shows only the fields it takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>

#include "GarminMap_u.h"
#include "IsobathTracks_u.h"

namespace Ui {
class TMapExportDialog;
}

enum class TMapExportKind { IsobathsGpx, Kmz, Mbtiles, Garmin };

struct TMapExportSettings {
  std::string Name;  // the map's name; empty: the survey's
  double TrackSpacing = CTrackPointSpacing;
  int32_t CoarserZooms = 4;
  int32_t FamilyId = CDefaultGarminFamilyId;
};

class TMapExportDialog : public QDialog {
  Q_OBJECT
public:
  TMapExportDialog(QWidget* parent, TMapExportKind kind, const TMapExportSettings& settings);
  ~TMapExportDialog() override;

  // The settings as the fields give them; the fields the export does not
  // show keep the values the dialog was given. Raises EBaseError for a
  // distance that is not a positive number of metres.
  TMapExportSettings Settings() const;

private:
  std::unique_ptr<Ui::TMapExportDialog> ui;
  TMapExportSettings FGiven;
  TMapExportKind FKind;
};
