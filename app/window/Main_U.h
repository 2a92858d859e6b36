// The main window: the map and the table, the pages of settings and commands
// below them, and the survey it owns for its whole life. Every command turns
// into calls on the survey (TScanTrackData), then redraws the map.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "ImportPreview_u.h"
#include "ReadableNumbers_u.h"

class QAbstractButton;
class QDialog;
class QMenu;
class QPushButton;
class QTimer;
class THistoryStep;
class TBitmap32;
class TColorLegend;
class TCrossingMarks;
class TLevelChart;
class TPickedSoundingBox;
class TDepthProfileWindow;
class TMapScaleBar;
class TMapSketch;
class TScanTrackData;
struct TScanTrackOptions;
struct TPrintMapSettings;
struct TShoreline;
struct TProjectSnapshot;
struct TProjectExtras;
struct TOutlierOptions;
struct TBadStretchOptions;
struct TBadStretch;
struct TTrack;
struct TTrackCorrection;
struct TWaterLevelTable;
struct TCrossing;
struct TTrackCrossings;
struct TDepthProfile;
namespace Ui {
class TMainForm;
}

// The progress of a long command on the screen, with a cancel.
class TProgressDisplay {
public:
  virtual ~TProgressDisplay() = default;
  // Shows `percent` done and lets the window work; true when the user cancelled.
  virtual bool Step(double percent) = 0;
};

// The dialogs the commands open. The window's own are the standard ones;
// tests put in their own answers.
class TMainFormDialogs {
public:
  virtual ~TMainFormDialogs() = default;
  // The chosen file; empty when the user cancelled. `filter` is in Qt's
  // syntax ("*.acu files (*.acu)") and matches without regard to letter case.
  virtual std::string OpenFileName(QWidget& parent, const QString& filter) = 0;
  virtual std::string SaveFileName(QWidget& parent, const QString& filter) = 0;
  // The chosen folder ending in "/"; false when the user cancelled.
  virtual bool GetDir(QWidget& parent, std::string& dir) = 0;
  // The application's error display: a command stopped with this message.
  virtual void ShowError(QWidget& parent, const std::string& text) = 0;
  // A yes-or-no question; true for yes.
  virtual bool Confirm(QWidget& parent, const QString& question) = 0;

  // The chosen files; empty when the user cancelled. `filter` may hold
  // several filters separated by ";;".
  virtual std::vector<std::string> OpenFileNames(QWidget& parent, const QString& filter) = 0;
  // A message that needs no answer, such as what an import did.
  virtual void ShowMessage(QWidget& parent, const QString& text) = 0;
  // The columns of a delimited log whose first line names none of them: on
  // Import the user's choice is in `options`.
  virtual TColumnsChoice ChooseLogColumns(QWidget& parent, const std::string& filename, const TLogPreview& preview,
                                          TLogImportOptions& options) = 0;
  // Shown while the returned object lives.
  virtual std::unique_ptr<TProgressDisplay> ShowProgress(QWidget& parent, const QString& text) = 0;
  // Runs a dialog the window built (its settings filled in); true when the
  // user accepted it.
  virtual bool Exec(QDialog& dialog) = 0;
  // Before unsaved work is set aside: "Сохранить", "Не сохранять" or "Отмена".
  enum class TSaveAnswer { Save, Discard, Cancel };
  virtual TSaveAnswer AskSaveChanges(QWidget& parent, const QString& question) = 0;
};

std::unique_ptr<TMainFormDialogs> MakeStandardDialogs();

class TMainForm : public QWidget {
  Q_OBJECT
public:
  static constexpr int CBuildNumber = 28;

  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  void SetDialogs(std::unique_ptr<TMainFormDialogs> dialogs);
  TMainFormDialogs& Dialogs() { return *FDialogs; }
  // Each path, a .csv file, an .acu file or a folder of .acu files, loaded as
  // the load buttons load theirs, and any other file (a .csv not in the
  // survey's own form among them), or a folder without .acu files, imported
  // as echo-sounder logs; one that fails shows its message and the next is
  // loaded all the same.
  void LoadPaths(const QStringList& paths);

  // Copies the settings of the controls into the survey.
  void UpdateOptions();
  // Draws the survey and shows it on the map.
  void RedrawPicture();
  // RedrawPicture at most once per 200 ms; true when it redrew.
  bool RedrawPicture_KeepSpeed();
  // The colour scale's range in its fields, and its ramp.
  void ShowCurDepthInterval();
  // The shown view's colour range in the fields, to the centimetre.
  void ShowColourRangeFields();
  // The status line under the map: the soundings loaded, in view and
  // selected, the last removal, whether reliability is computed. Right after
  // a drawing of the soundings (justDrawn) the counts are the drawing's own.
  void ShowCounts(bool justDrawn = false);
  // The legend over the map: the ramp and its limits, titled by the view.
  void ShowLegend();
  int ImageWidth() const;
  int ImageHeight() const;
  // The fit's progress callback: shows its state and lets the window work at
  // most every 200 ms; true when the user asked to stop.
  bool OutProc(double percentfinished);
  // Selects the soundings strictly inside the rectangle of two map pixels;
  // with includeouttracks their tracks too.
  void SelectPointsInRect(int imagex1, int imagey1, int imagex2, int imagey2, bool includeouttracks);
  // The soundings the map shows, at most 1000, in the table.
  void ShowCurTrackRecsInTable();
  // Four pictures of the window: the current state, the difference, the
  // absolute difference and a value interval of it.
  void PerformBigScreenshot();
  // Where the picture series go: the executable's folder unless set.
  void SetScreenshotFolder(const std::string& folder) { FScreenshotFolder = folder; }

  // Projects (Main_U_Project.cpp). Opens a project in place of the survey,
  // asking first whether to save unsaved work.
  void OpenProjectFile(const std::string& filename);
  // The project the work is saved in; empty before the first save.
  const std::string& ProjectFile() const { return FProjectFile; }
  // Work changed since it was last saved or opened (a survey never saved
  // counts once it holds soundings).
  bool Modified() const;
  // Where the recovery copies go: the user's data folder unless set.
  void SetRecoveryFolder(const std::string& folder) { FRecoveryFolder = folder; }
  // Writes the recovery copy now, as the timer does every 5 minutes while
  // there are unsaved changes; the writing runs beside the window.
  void WriteRecoveryCopy();
  // Waits for a recovery copy being written.
  void WaitForRecoveryCopy();
  // At start: a recovery copy left by a window that did not close offers to
  // bring that work back.
  void OfferRecovery();

  TScanTrackData& ScanData() { return *FScanData; }
  // A fit, a series of them or an import is running inside a command.
  bool Busy() const { return FBusy > 0; }

  int32_t FLastX = 0;
  int32_t FLastY = 0;
  bool FImageMouseScrolling = false;
  bool FRegionChoosing = false;
  bool FStopped = false;
  uint32_t FLastTime = 0;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // A long command (a fit, a picture series, an import) while it runs: the
  // commands that start a fit or a series or change the survey off, and
  // during a fit "Стоп" on; all back as they were however it ends, and a
  // close asked for meanwhile happens then.
  class TBusyScope {
  public:
    TBusyScope(TMainForm& form, bool fitting) : FForm(form), FFitting(fitting) { FForm.BeginBusy(FFitting); }
    ~TBusyScope() { FForm.EndBusy(FFitting); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

  private:
    TMainForm& FForm;
    const bool FFitting;
  };
  void BeginBusy(bool fitting);
  void EndBusy(bool fitting);
  std::vector<QWidget*> CommandsOffWhileBusy() const;
  // The "Стоп" of each page with long work, on while a fit runs.
  std::vector<QPushButton*> StopButtons() const;
  // The progress callback of the cleaning and the offsets' estimate: the
  // fit's, but a stop asked for is taken at the next call, so that a
  // cleaning stops before it removes what its pass found.
  bool WorkProc(double percentfinished) { return OutProc(percentfinished) || FStopped; }

  // Runs a command; an error stops it and reaches the application's error
  // display. The caption then shows whether the work has unsaved changes.
  void Run(const std::function<void()>& command);
  // The same for a move of the mouse or the wheel, which change only the
  // view: no check of the work after it.
  void RunView(const std::function<void()>& command);
  void ConnectHandlers();
  void SetUpControls();

  // Loading (the page "Исходные данные")
  void Button1Click();
  void Button6Click();
  void LoadCsv(const std::string& filename);
  void LoadAcuFolder(const std::string& folder);
  void LoadAcuFile(const std::string& filename);
  // True when the last load appended no sounding to the soundingsBefore.
  bool NothingLoaded(int32_t soundingsBefore);
  void FitLoadedData(const std::string& caption);
  void FormResize();
  void ClearDataButtonClick();
  // Without a surface: the map back to the soundings, the fit's figures blank.
  void ShowNoSurface();
  // The fields of a sounding picked in a survey that is gone.
  void ClearPickedSounding();
  // The picked sounding's degrees and depth in the fields, and its facts in
  // the box over the map (found again only when it or the survey changed).
  void ShowPickedSounding();

  // Importing echo-sounder logs (the same page)
  void ImportLogsButtonClick();
  void LoadFolder(const std::string& folder);
  // Imports the files, asking for the columns of delimited text where its
  // first line does not name them, then shows what it did. `source` (the
  // file, or the folder of the files) is the caption and what the message of
  // an import that found no soundings names.
  // `savedcsv`: the files of a folder left out as the program's own saved soundings, for the summary.
  void ImportLogs(const std::vector<std::string>& files, const std::string& source,
                  const std::vector<std::string>& savedcsv = {});
  // The draft of the settings; raises the conversion message.
  double ImportDraft() const;
  void RedrawAfterTakenBackImport();

  // Colours and drawing
  void Button11Click();
  void ColorSettingsClick();
  void FitColorsButtonClick();
  void DrawLinesCheckClick();
  void ColorByReliabilityCheckClick();
  void DrawSettingsClick();
  void ZoomAtCentre(double kmult);

  // The model, reliability, selection and saving
  void ComputeModelButtonClick();
  void CutUnrelPointsClick();
  void SetAllSelected(bool selected);
  void InvertSelection();
  void SelectIntervalButtonClick();
  void Button9Click();
  void SaveAcuCopies();
  void SaveCsv();
  void SaveGeoTiff();
  void SaveIsobathsFile();
  void SaveCoverageFile();
  // "Пустые зоны", its radius and its gap fill: the surface's visible nodes
  // anew, and the map.
  void CoverageSettingsClick();
  void Button3Click();

  // The shoreline, the page to print and the lake's figures
  void ShorelineButtonClick();
  void ShorelineSoundingsCheckClick();
  // The shore's depth-0 soundings appended as a load, or their track taken away.
  void AddShorelineSoundings();
  void RemoveShorelineSoundings();
  // The shoreline's name, and the check box as the survey holds its soundings.
  void ShowShoreline();
  void PrintMapButtonClick();
  void LakeStatsButtonClick();

  // Undo, redo and the outliers (the right panel, the page "Выделение")
  // Their handlers and the window-wide undo and redo keys.
  void SetUpEditCommands();
  void UndoClick();
  void RedoClick();
  // The undo and redo buttons on when there is a step and no fit runs, their
  // tooltips naming the step; after every command.
  void ShowHistoryState();
  // After an undo or a redo: as after a load or a removal, the view staying.
  void ShowChangedSurvey();
  TOutlierOptions OutlierOptionsOfFields() const;
  void FindOutliersClick();
  void AutoCleanClick();
  TBadStretchOptions BadStretchOptionsOfFields() const;
  void FindBadStretchesClick();

  // The page "Треки"
  // The table's columns and the page's handlers.
  void SetUpTracksPage();
  // The table of the tracks built again when the tracks changed (counts,
  // ranges, names, corrections), after every command; typed corrections and
  // estimates not applied stay while the tracks do.
  void ShowTracksIfChanged();
  void ShowTracks();
  void ShowTrackCorrection(int row, const TTrackCorrection& correction);
  void ApplyCorrectionsClick();
  void ResetCorrectionsClick();
  void LoadWaterLevelClick();
  void EstimateOffsetsClick();
  void TracksSelectionChanged();
  // The columns of the crossings, as they are kept.
  void ShowTrackCrossings();

  // The crossings of the tracks (Main_U_Crossings.cpp), found at the default
  // distance for the map and the page "Треки", and kept while the survey
  // they were found on stays as it was.
  struct TCrossingsMark {
    int64_t HistoryChanges = -1;
    int32_t Soundings = 0, Tracks = 0;
    double Distance = 0;
    bool operator==(const TCrossingsMark&) const = default;
  };
  TCrossingsMark CrossingsMark() const;
  // What was kept of a survey that has changed since, forgotten.
  void ForgetChangedCrossings();
  // The crossings of the survey as it is now, found again where it changed.
  const std::vector<TCrossing>& CurrentCrossings();
  // Per track, from an estimate or from the crossings found.
  void KeepTrackCrossings(std::vector<TTrackCrossings> bytrack);
  void ShowCrossingsCheckClick();
  // With "Показать пересечения" the crossings in view marked over the map,
  // else none: at every redraw, so that they follow the view.
  void ShowCrossingMarks();

  // Projects
  // What tells whether the work changed: cheap to take after every command.
  struct TWorkMark {
    int64_t HistoryChanges = -1;
    int32_t Soundings = 0, Tracks = 0, Selected = 0;
    bool Reliability = false;
    bool Surface = false;
    int32_t SurfaceX = 0, SurfaceY = 0;
    double SurfaceSquare = 0, SurfaceQ = 0;
    size_t ShoreRings = 0;
    double ColourAdd = 0, ColourScale = 0;
    // Each view's colour range, of the views not shown too.
    std::array<TColourRange, 3> ColourRanges{};
    bool operator==(const TWorkMark&) const = default;
  };
  TWorkMark WorkMark() const;
  bool OptionsChanged() const;
  void SetUpProjectCommands();
  void OpenProjectClick();
  // True when the project was saved; false when the user gave no name.
  bool SaveProjectClick();
  bool SaveProjectAsClick();
  void SaveProjectTo(const std::string& filename);
  // The window as an opened project (or recovery copy) left it: its
  // shoreline and fields, the raster, the options, the map.
  void ShowOpenedProject(TProjectExtras& extras);
  // Before unsaved work is set aside (a close, a clearing, another
  // project): true when the caller may go on.
  bool MaySetWorkAside();
  // The work as it is now counts as saved.
  void MarkSaved();
  void ShowCaption();
  // The fields of the pages by name, and back.
  std::map<std::string, std::string> PageSettings() const;
  void TakePageSettings(const std::map<std::string, std::string>& settings);
  void RememberRecentProject(const std::string& filename);
  void ShowRecentProjects();
  std::string RecoveryFile() const;
  void RemoveRecoveryCopy();

  // The maps for the water and the text exports on the save menu (Main_U_Exports.cpp).
  void SetUpExportCommands();

  // Picture series
  void Button5Click();
  void Button15Click();
  void SaveScreenshot(const std::string& name);

  // The map's mouse
  // Esc back to zooming, and the pointer of the chosen action.
  void SetUpLeftClickActions();
  void ImageMouseDown(Qt::MouseButton button, int x, int y);
  void ImageMouseMove(int x, int y);
  void ImageMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void ImageWheel(double notches, int x, int y);
  void BigPageControlChange(int index);

  // The pointer's degrees and depth under the map, the scale bar and the
  // measuring actions (Main_U_MapTools.cpp).
  void SetUpMapTools();
  // A view fitted to soundings, which the readouts and tools need.
  bool ViewFitted() const;
  QPointF PlaneOfPixel(int x, int y) const;
  // The scale bar and the measured line for the current view, at every redraw.
  void ShowMapTools();
  // The measured line, up to the pointer's plane point when given.
  void ShowMeasuredLine(std::optional<QPointF> pointer = std::nullopt);
  void ShowPointer(int x, int y);
  // The map's mouse for the measuring actions: every press, move and release.
  void MapToolDown(Qt::MouseButton button, int x, int y);
  void MapToolMove(int x, int y);
  void MapToolUp(Qt::MouseButton button, int x, int y);
  void ShowDepthProfile(TDepthProfile profile);
  void SaveDepthProfilePng();
  void SaveDepthProfileCsvClick();

  std::unique_ptr<Ui::TMainForm> ui;
  std::unique_ptr<TScanTrackData> FScanData;
  std::unique_ptr<TBitmap32> FColorRangeBitmap;
  std::unique_ptr<QMenu> SaveDataPopup;
  TColorLegend* FLegend = nullptr;  // a child of Image1
  TCrossingMarks* FCrossingMarks = nullptr;  // a child of Image1, under the legend
  TMapScaleBar* FScaleBar = nullptr;         // children of Image1
  TMapSketch* FSketch = nullptr;
  TDepthProfileWindow* FProfileWindow = nullptr;  // a window of its own, from the first profile
  // The measured line in plane metres; a right click finishes it, and a
  // profile's line is finished when the button is let go.
  std::vector<QPointF> FMeasured;
  bool FMeasureFinished = false;
  bool FProfileDrawing = false;
  QPoint FToolPress;  // where the last button went down on the map
  std::unique_ptr<TMainFormDialogs> FDialogs;
  int FBusy = 0;
  bool FFitting = false;
  bool FCloseRequested = false;
  // Soundings taken away by the last removal since the survey last grew or
  // was cleared; -1 for none.
  int32_t FLastRemoved = -1;
  std::string FScreenshotFolder;
  // The first path loaded since the survey was empty: the printed page's title.
  std::string FSurveyPath;
  // The page last printed; an empty title follows the survey's name.
  std::unique_ptr<TPrintMapSettings> FPrintSettings;
  std::unique_ptr<TShoreline> FShoreline;  // null until one is loaded
  // A long command's progress, shown at the end of the status line.
  QString FProgressLine;
  // The tracks as the page "Треки" shows them.
  std::vector<TTrack> FShownTracks;
  // The survey the kept crossings were found on; the crossings (once found
  // for the map) and per track their count and median difference (empty
  // while not known).
  TCrossingsMark FCrossingsMark;
  std::vector<TCrossing> FCrossings;
  bool FCrossingsFound = false;
  std::vector<TTrackCrossings> FTrackCrossings;
  // The bad stretches the last search found, and the survey it searched.
  std::vector<TBadStretch> FBadStretches;
  TCrossingsMark FBadStretchesMark;
  // What the picked sounding's facts were found for: the sounding, the
  // survey, the surface and whether the bad stretches were searched.
  struct TPickedMark {
    int32_t Sounding = -1;
    TCrossingsMark Survey;
    bool Surface = false;
    double SurfaceQ = 0;
    bool Searched = false;
    bool operator==(const TPickedMark&) const = default;
  };
  TPickedMark FPickedMark;
  TPickedSoundingBox* FPickedBox = nullptr;  // a child of Image1
  // The water level the last estimate found, applied with the tracks'
  // corrections by "Применить" (empty: none waiting), and its chart.
  std::unique_ptr<TWaterLevelTable> FEstimatedLevel;
  TLevelChart* FLevelChart = nullptr;
  // The caption without the project: the last survey loaded, or the build.
  QString FCaption;
  // Each load's undo step with the caption it gave, compared by address
  // only (a step dropped by the history is never looked at again).
  std::vector<std::pair<const THistoryStep*, QString>> FLoadCaptions;
  std::string FProjectFile;
  TWorkMark FSavedMark;
  std::unique_ptr<TScanTrackOptions> FSavedOptions;
  std::unique_ptr<QMenu> FRecentMenu;
  std::string FRecoveryFolder;
  QTimer* FRecoveryTimer = nullptr;  // a child of the window
  std::shared_ptr<TProjectSnapshot> FRecoverySnapshot;
  std::future<void> FRecoveryWriting;
};
