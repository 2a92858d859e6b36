// The maps for the water and the text exports on the save menu: the isobaths
// as GPX tracks, the KMZ for Google Earth, the MBTiles for phone chart apps,
// the Garmin map, and the grid's nodes and the soundings as text. A map asks
// for its few options first (TMapExportDialog), remembered between runs, then
// for its file; the isobaths are the map's, at the interval of its page.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>

#include "GarminMap_u.h"
#include "GisExport_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "MapExportDialog_u.h"
#include "PrintMap_u.h"
#include "SurveyText_u.h"
#include "TiledMaps_u.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
// Surrounding whitespace is trimmed on the way to std::string, so a name typed with spaces around
// it is stored without them and still compares equal to the survey's title in askOptions.
std::string Text(const QString& s) { return s.trimmed().toStdString(); }

// Each call opens a QSettings on the same organisation and application names, so what
// RememberExportSettings writes is what RememberedExportSettings reads on the next run.
QSettings ExportSettingsStore() { return QSettings(QStringLiteral("Lotvane"), QStringLiteral("LotvaneAnalysis")); }
const QString CNameKey = QStringLiteral("exports/name");
const QString CTrackSpacingKey = QStringLiteral("exports/trackSpacing");
const QString CCoarserZoomsKey = QStringLiteral("exports/coarserZooms");
const QString CFamilyIdKey = QStringLiteral("exports/garminFamilyId");

// A key never written falls back to the value a fresh TMapExportSettings holds. The name has no
// fallback: when it is absent it reads as empty, and askOptions puts the survey's title in its
// place.
TMapExportSettings RememberedExportSettings() {
  const QSettings store = ExportSettingsStore();
  TMapExportSettings settings;
  settings.Name = Text(store.value(CNameKey).toString());
  settings.TrackSpacing = store.value(CTrackSpacingKey, settings.TrackSpacing).toDouble();
  settings.CoarserZooms = store.value(CCoarserZoomsKey, settings.CoarserZooms).toInt();
  settings.FamilyId = store.value(CFamilyIdKey, settings.FamilyId).toInt();
  return settings;
}

void RememberExportSettings(const TMapExportSettings& settings) {
  QSettings store = ExportSettingsStore();
  store.setValue(CNameKey, Text(settings.Name));
  store.setValue(CTrackSpacingKey, settings.TrackSpacing);
  store.setValue(CCoarserZoomsKey, settings.CoarserZooms);
  store.setValue(CFamilyIdKey, settings.FamilyId);
}

// Shows the wait cursor while it lives: mkgmap takes a few seconds.
class TWaitCursor {
public:
  // The override cursor is pushed in the constructor and popped in the destructor, so an exception
  // thrown by the save still restores the cursor. Copying is deleted so that no second object pops
  // it again.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// Adds a separator and then six actions to SaveDataPopup, each running its command through Run.
void TMainForm::SetUpExportCommands() {
  // The map's options from its dialog, remembered; false when cancelled. A
  // name left as the survey's follows the survey next time.
  const auto askOptions = [this](TMapExportKind kind, TMapExportSettings& settings) {
    const std::string surveyTitle = SurveyTitleOfPath(FSurveyPath);
    settings = RememberedExportSettings();
    if (settings.Name.empty()) settings.Name = surveyTitle;
    TMapExportDialog dialog(this, kind, settings);
    // On a cancel nothing is remembered, and every caller returns before asking for a file.
    if (!FDialogs->Exec(dialog)) return false;
    settings = dialog.Settings();
    TMapExportSettings remembered = settings;
    if (remembered.Name == surveyTitle) remembered.Name.clear();
    RememberExportSettings(remembered);
    return true;
  };
  // The step is read from the isobath page's field at each call and passed to CheckIsobathStep
  // before it is used.
  const auto isobathStep = [this] {
    const double step = StrToFloat(Text(ui->IsobathStepEdit->text()));
    CheckIsobathStep(step);
    return step;
  };
  // The style of KMZ and MBTiles: the map's colours over its colour range.
  const auto mapStyle = [this, isobathStep](const std::string& name) {
    // UpdateOptions runs before the view's colour map and colour recount are read, so the style
    // follows the option fields as they are now.
    UpdateOptions();
    const TTrackCoordRecountData& view = FScanData->FCoordToPixelsRecount;
    TTiledMapStyle style;
    style.Colours = view.ColMapRec;
    // The ramp runs between the values the colour recount maps back from 0 and 1, the two ends of
    // its scale.
    style.RampStart = view.ColValRecountRec.UnderRecountVal(0);
    style.RampEnd = view.ColValRecountRec.UnderRecountVal(1);
    style.IsobathStep = isobathStep();
    style.Name = name;
    return style;
  };
  SaveDataPopup->addSeparator();
  // The command is captured by copy, so each action keeps its own command after this method
  // returns. The object name lets the action be found by name.
  const auto add = [this](const char* objectname, const QString& text, const std::function<void()>& command) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(objectname));
    SaveDataPopup->addAction(action);
    connect(action, &QAction::triggered, this, [this, command] { Run(command); });
  };

  add("SaveIsobathsGpxAction", QStringLiteral("Изобаты для картплоттера (.gpx)…"), [=, this] {
    CheckSurfaceToSave(*FScanData->FModel);
    // The step is read before any dialog opens, so a bad value stops the command before the user
    // has answered anything.
    const double step = isobathStep();
    TMapExportSettings settings;
    if (!askOptions(TMapExportKind::IsobathsGpx, settings)) return;
    const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("GPX files (*.gpx)"));
    if (filename.empty()) return;
    const std::string target = WithDefaultExt(filename, "gpx");
    // If the name still ends in some other extension after WithDefaultExt, the export stops with
    // an error instead of writing GPX under that name.
    if (LowerCaseExtension(target) != ".gpx")
      throw EBaseError("Cannot save the isobaths as GPX tracks as \"" + target + "\": the file name must end in .gpx");
    SaveIsobaths(*FScanData, target, step, settings.TrackSpacing);
  });
  add("SaveKmzAction", QStringLiteral("Карта для Google Earth (.kmz)…"), [=, this] {
    CheckSurfaceToSave(*FScanData->FModel);
    TMapExportSettings settings;
    if (!askOptions(TMapExportKind::Kmz, settings)) return;
    // The style is built after the dialog so that it takes the name the user chose there.
    const TTiledMapStyle style = mapStyle(settings.Name);
    const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("KMZ files (*.kmz)"));
    if (!filename.empty()) SaveSurfaceAsKmz(*FScanData, style, WithDefaultExt(filename, "kmz"));
  });
  add("SaveMbtilesAction", QStringLiteral("Карта для телефона (.mbtiles)…"), [=, this] {
    CheckSurfaceToSave(*FScanData->FModel);
    TMapExportSettings settings;
    if (!askOptions(TMapExportKind::Mbtiles, settings)) return;
    const TTiledMapStyle style = mapStyle(settings.Name);
    const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("MBTiles files (*.mbtiles)"));
    if (filename.empty()) return;
    // The wait cursor lasts to the end of the lambda, so it covers only the writing of the file,
    // not the dialogs before it.
    TWaitCursor wait;
    SaveSurfaceAsMbtiles(*FScanData, style, WithDefaultExt(filename, "mbtiles"), settings.CoarserZooms);
  });
  add("SaveGarminAction", QStringLiteral("Карта для Garmin (.img)…"), [=, this] {
    CheckSurfaceToSave(*FScanData->FModel);
    // The compiler is checked before any dialog, so if it is missing the user is not asked for
    // options or a file first.
    CheckGarminCompiler();
    TGarminMapOptions options;
    options.IsobathStep = isobathStep();
    TMapExportSettings settings;
    if (!askOptions(TMapExportKind::Garmin, settings)) return;
    options.Name = settings.Name;
    options.FamilyId = settings.FamilyId;
    const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("Garmin maps (*.img)"));
    if (filename.empty()) return;
    const std::string target = WithDefaultExt(filename, "img");
    {
      // The block ends the wait cursor before the message box opens, so the box shows the normal
      // cursor.
      TWaitCursor wait;
      SaveGarminMap(*FScanData, options, target);
    }
    FDialogs->ShowMessage(*this, QStringLiteral("Карта для Garmin записана в %1.\nСкопируйте её на карту памяти "
                                                "прибора в папку Garmin под именем gmapsupp.img.")
                                     .arg(Text(target)));
  });
  add("SaveGridTextAction", QStringLiteral("Узлы сетки текстом (.csv, .xyz)…"), [this] {
    CheckSurfaceToSave(*FScanData->FModel);
    const std::string filename =
        FDialogs->SaveFileName(*this, QStringLiteral("Text (*.csv *.xyz)"));
    if (!filename.empty()) SaveGridText(*FScanData, WithDefaultExt(filename, "csv"));
  });
  // Unlike the other exports, this one does not call CheckSurfaceToSave, so it writes the
  // soundings even when no surface has been fitted.
  add("SaveSoundingsTextAction", QStringLiteral("Промеры текстом (.csv, .xyz)…"), [this] {
    const std::string filename =
        FDialogs->SaveFileName(*this, QStringLiteral("Text (*.csv *.xyz)"));
    if (!filename.empty()) SaveSoundingsText(*FScanData, WithDefaultExt(filename, "csv"));
  });
}
