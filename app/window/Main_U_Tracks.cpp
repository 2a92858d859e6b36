// The page "Треки": the tracks with their corrections of the water level,
// water-level tables, the offsets found from the survey itself, and how the
// tracks agree where they cross.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QHeaderView>
#include <QSignalBlocker>

#include "Crossings_u.h"
#include "LevelChart_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "TrackTexts_u.h"
#include "WaterLevel_u.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }
std::string Text(const QString& s) { return s.toStdString(); }

// Column order of TracksTable; tcColumns is the count given to setColumnCount, and the header
// labels in SetUpTracksPage must follow this same order.
enum TTracksColumn {
  tcName,
  tcSoundings,
  tcFirstTime,
  tcLastTime,
  tcCorrection,
  tcDrift,
  tcCrossings,
  tcCrossingDifference,
  tcColumns
};

// A message lists at most this many lines, and how many more there are.
constexpr qsizetype CMostListedLines = 20;

// What the correction cell keeps beside its text: the correction as it
// would be applied, so that an estimate is applied whole and not as shown.
enum TCorrectionRole { crOffset = Qt::UserRole, crDrift, crMidTime, crShownOffset };

// Metres to the millimetre, without trailing zeros.
QString OffsetText(double metres) {
  // Rounds to the millimetre, so 1.23456 becomes 1.235; -0.0004 rounds to -0, and the test turns
  // it into 0 so no "-0" is shown. Format 'g' with 12 digits drops trailing zeros, so 1.2 is shown
  // as "1.2".
  const double rounded = std::round(metres * 1000) / 1000;
  return QString::number(rounded == 0 ? 0.0 : rounded, 'g', 12);
}

// The item is created on the heap; the table takes it over through setItem.
QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// Compares the bytes rather than using ==, so the same NaN matches itself and ShowTracksIfChanged
// does not rebuild the table on every call; 0 and -0 count as different.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Only the fields the table shows from a track are compared: name, sounding range and correction.
// A change in anything else, such as selection, does not rebuild the table.
bool SameTrack(const TTrack& a, const TTrack& b) {
  return a.Name == b.Name && a.begtrackrec == b.begtrackrec && a.lasttrackrec == b.lasttrackrec &&
         SameBits(a.Correction.Offset, b.Correction.Offset) && SameBits(a.Correction.Drift, b.Correction.Drift) &&
         SameBits(a.Correction.MidTime, b.Correction.MidTime);
}

QString NotEstimatedReason(TGroupOffsetState state) {
  // Any state other than gosTooFewPoints is reported as not crossing; EstimateNotes calls this
  // only for tracks that are neither estimated nor the reference.
  return state == gosTooFewPoints ? QStringLiteral("мало точек") : QStringLiteral("не пересекается с другими треками");
}

QString ListedLines(const QStringList& lines) {
  // With 25 lines, the first 20 are joined and "… и ещё 5" is added.
  QString text = lines.mid(0, CMostListedLines).join(u'\n');
  if (lines.size() > CMostListedLines) text += QStringLiteral("\n… и ещё %1").arg(lines.size() - CMostListedLines);
  return text;
}

// What the estimate could not do: the tracks it gave no offset (they keep
// the correction they have), with the level curve the tracks it does not
// reach for want of times (or the whole level when no sounding has one),
// and the bad stretches it left out. Empty when it did all.
QString EstimateNotes(const TScanTrackData& data, const TOffsetEstimate& estimate, bool levelCurve) {
  QStringList notEstimated, withoutTimes;
  // Bounded by both sizes, so a mismatch between the estimate and the track list cannot index past
  // either.
  for (int32_t t = 0; t < static_cast<int32_t>(estimate.Tracks.size()) && t < data.FTracks.FCount; ++t) {
    const TTrackOffset& track = estimate.Tracks[static_cast<size_t>(t)];
    const QString name = Text(data.FTracks.FItems[t].Name);
    if (track.State != gosEstimated && track.State != gosReference)
      notEstimated << name + QStringLiteral(": ") + NotEstimatedReason(track.State);
    double first = 0, last = 0;
    // Tracks without times are collected only when a level curve was asked for.
    if (levelCurve && !TrackTimeSpan(data, t, first, last)) withoutTimes << name;
  }
  QStringList notes;
  if (!notEstimated.isEmpty())
    notes << QStringLiteral("Не оценены (поправка оставлена как была):\n") + ListedLines(notEstimated);
  // When no sounding had a time, this single note replaces the list of untimed tracks.
  if (levelCurve && estimate.Level.Times.empty())
    notes << QStringLiteral("Уровень по времени не оценён: ни у одной точки нет времени (найдены только поправки треков).");
  else if (!withoutTimes.isEmpty())
    notes << QStringLiteral("Уровень по времени не касается треков без времени (%1 из %2):\n")
                     .arg(withoutTimes.size())
                     .arg(data.FTracks.FCount) +
                 ListedLines(withoutTimes);
  QStringList stretches;
  for (const TBadStretch& stretch : estimate.BadStretches) stretches << BadStretchText(data, stretch);
  if (!stretches.isEmpty())
    notes << QStringLiteral("Плохие участки не учтены (\"Найти плохие участки\" на странице \"Выделение\" их выделит):\n") +
                 ListedLines(stretches);
  // Notes are separated by a blank line; the result is empty when there is nothing to report, and
  // EstimateOffsetsClick then shows no message.
  return notes.join(QStringLiteral("\n\n"));
}

}  // namespace

void TMainForm::SetUpTracksPage() {
  QTableWidget& table = *ui->TracksTable;
  table.setColumnCount(tcColumns);
  table.setHorizontalHeaderLabels({QStringLiteral("Трек"), QStringLiteral("Точек"), QStringLiteral("Начало (UTC)"),
                                   QStringLiteral("Конец (UTC)"), QStringLiteral("Поправка, м"),
                                   QStringLiteral("Дрейф, м/ч"), QStringLiteral("Пересечений"),
                                   QStringLiteral("Разница, м")});
  table.horizontalHeaderItem(tcCrossingDifference)
      ->setToolTip(QStringLiteral("Медиана разности глубин с пересекающими треками: плюс — этот трек глубже"));
  table.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Index 0 means no reference, so a combo index minus one is the track index, and -1 stands for
  // none.
  ui->ReferenceTrackCombo->addItem(QStringLiteral("нет"));
  connect(&table, &QTableWidget::itemSelectionChanged, this, [this] { Run([this] { TracksSelectionChanged(); }); });
  connect(ui->ApplyCorrectionsButton, &QPushButton::clicked, this, [this] { Run([this] { ApplyCorrectionsClick(); }); });
  connect(ui->ResetCorrectionsButton, &QPushButton::clicked, this, [this] { Run([this] { ResetCorrectionsClick(); }); });
  connect(ui->LoadWaterLevelButton, &QPushButton::clicked, this, [this] { Run([this] { LoadWaterLevelClick(); }); });
  connect(ui->EstimateOffsetsButton, &QPushButton::clicked, this, [this] { Run([this] { EstimateOffsetsClick(); }); });
  // Only sets the flag and is not wrapped in Run like the other actions; EstimateOffsetsClick
  // clears the flag before each run.
  connect(ui->TracksStopButton, &QPushButton::clicked, this, [this] { FStopped = true; });
  connect(ui->ShowCrossingsCheck, &QCheckBox::clicked, this, [this] { Run([this] { ShowCrossingsCheckClick(); }); });
  // Parented to the page, so Qt deletes it with the page.
  FLevelChart = new TLevelChart(ui->TracksTab);
  FLevelChart->setObjectName(QStringLiteral("LevelChart"));
  // Beside the estimate's buttons, the page's full height (the panel is
  // low), leaving the width to the table.
  FLevelChart->setMaximumWidth(240);
  ui->TracksLayout->addWidget(FLevelChart);
  // The table takes all spare width, and the chart stays at its 240-pixel maximum.
  ui->TracksLayout->setStretchFactor(ui->TracksTable, 1);
}

void TMainForm::ShowTracksIfChanged() {
  ForgetChangedCrossings();
  const TRiAnyStandardArray<TTrack>& tracks = FScanData->FTracks;
  // Compares against the snapshot taken by ShowTracks. Rebuilding only when the count or a shown
  // track differs keeps offsets typed into the table that were not yet applied.
  bool same = FShownTracks.size() == static_cast<size_t>(tracks.FCount);
  for (int32_t t = 0; same && t < tracks.FCount; ++t) same = SameTrack(FShownTracks[static_cast<size_t>(t)], tracks.FItems[t]);
  if (!same) ShowTracks();
}

void TMainForm::ShowTracks() {
  const TScanTrackData& data = *FScanData;
  QTableWidget& table = *ui->TracksTable;
  // Blocks itemSelectionChanged while rows are cleared and refilled; otherwise
  // TracksSelectionChanged would rewrite every sounding's selection.
  const QSignalBlocker blocker(table);
  table.clearContents();
  table.setRowCount(data.FTracks.FCount);
  FShownTracks.clear();
  // The estimate shown is gone with the table it filled.
  if (FEstimatedLevel) {
    // Drops the pending level along with the estimate, so a later Apply uses the corrections
    // alone.
    FEstimatedLevel.reset();
    FLevelChart->SetLevel({}, {}, QString());
  }
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    const TTrack& track = data.FTracks.FItems[t];
    FShownTracks.push_back(track);
    table.setItem(t, tcName, ReadOnlyItem(Text(track.Name)));
    // The range is inclusive: begtrackrec 10 and lasttrackrec 14 give 5 soundings.
    table.setItem(t, tcSoundings, ReadOnlyItem(QString::number(track.lasttrackrec - track.begtrackrec + 1)));
    double first = 0, last = 0;
    const bool timed = TrackTimeSpan(data, t, first, last);
    table.setItem(t, tcFirstTime, ReadOnlyItem(timed ? UtcTimeText(first) : QString()));
    table.setItem(t, tcLastTime, ReadOnlyItem(timed ? UtcTimeText(last) : QString()));
    ShowTrackCorrection(t, track.Correction);
  }
  // Runs after setRowCount, because it fills one crossing cell per table row.
  ShowTrackCrossings();
  // The reference track is kept by its name where it still is.
  QComboBox& reference = *ui->ReferenceTrackCombo;
  // Keeps the reference track's name; findText returns -1 when that name is gone, and std::max
  // turns that into index 0, meaning none.
  const QString chosen = reference.currentIndex() > 0 ? reference.currentText() : QString();
  const QSignalBlocker referenceBlocker(reference);
  while (reference.count() > 1) reference.removeItem(1);
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) reference.addItem(Text(data.FTracks.FItems[t].Name));
  reference.setCurrentIndex(std::max(0, reference.findText(chosen)));
}

void TMainForm::ShowTrackCorrection(int row, const TTrackCorrection& correction) {
  QTableWidget& table = *ui->TracksTable;
  const QSignalBlocker blocker(table);
  // This cell is left editable, unlike the others. Beside its rounded text it keeps the exact
  // offset, drift and mid time, and the text as first shown, so ApplyCorrectionsClick can tell
  // whether the user edited it.
  auto* item = new QTableWidgetItem(OffsetText(correction.Offset));
  item->setData(crOffset, correction.Offset);
  item->setData(crDrift, correction.Drift);
  item->setData(crMidTime, correction.MidTime);
  item->setData(crShownOffset, item->text());
  table.setItem(row, tcCorrection, item);
  // The drift cell stays empty when the correction has no drift.
  table.setItem(row, tcDrift, ReadOnlyItem(correction.Drifts() ? QString::number(correction.Drift, 'f', 4) : QString()));
}

void TMainForm::ShowTrackCrossings() {
  QTableWidget& table = *ui->TracksTable;
  const QSignalBlocker blocker(table);
  // Crossing figures are used only when there is one per row; otherwise both crossing columns are
  // left empty.
  const bool known = FTrackCrossings.size() == static_cast<size_t>(table.rowCount());
  for (int row = 0; row < table.rowCount(); ++row) {
    const TTrackCrossings* c = known ? &FTrackCrossings[static_cast<size_t>(row)] : nullptr;
    table.setItem(row, tcCrossings, ReadOnlyItem(c ? QString::number(c->Count) : QString()));
    table.setItem(row, tcCrossingDifference,
                  ReadOnlyItem(c && std::isfinite(c->MedianDifference) ? CentimetresText(c->MedianDifference) : QString()));
  }
}

// The corrections as the table holds them: each row's typed offset (its
// estimate unrounded while the text is as shown) with the drift it shows;
// with them the water level an estimate found, if one waits.
void TMainForm::ApplyCorrectionsClick() {
  const QTableWidget& table = *ui->TracksTable;
  TScanTrackData& data = *FScanData;
  MY_ASSERT(table.rowCount() == data.FTracks.FCount);
  std::vector<TTrackCorrection> corrections(static_cast<size_t>(data.FTracks.FCount));
  for (int32_t t = 0; t < data.FTracks.FCount && t < table.rowCount(); ++t) {
    const QTableWidgetItem& item = *table.item(t, tcCorrection);
    TTrackCorrection& c = corrections[static_cast<size_t>(t)];
    c.Drift = item.data(crDrift).toDouble();
    c.MidTime = item.data(crMidTime).toDouble();
    // An unedited cell applies the exact stored offset: an estimate of 0.12345 shown as "0.123"
    // applies 0.12345. Only edited text is parsed. Drift and mid time always come from the stored
    // data, since no cell edits them.
    if (item.text().trimmed() == item.data(crShownOffset).toString()) {
      c.Offset = item.data(crOffset).toDouble();
      continue;
    }
    try {
      c.Offset = StrToFloat(Text(item.text()));
    } catch (const EConvertError& e) {
      // Names the row, counted from 1, and the track, then passes the conversion message on.
      throw EBaseError("Поправка в строке " + std::to_string(t + 1) + " (" + data.FTracks.FItems[t].Name +
                       "): " + e.what());
    }
  }
  if (FEstimatedLevel) {
    // Moves the pending level out, so it is applied only once; later applies use the corrections
    // alone.
    const std::unique_ptr<TWaterLevelTable> level = std::move(FEstimatedLevel);
    ApplyCorrectionsAndLevel(data, corrections, *level);
    FLevelChart->SetLevel(level->Times, level->Levels, QStringLiteral("Уровень воды (применён)"));
  } else {
    ApplyTrackCorrections(data, corrections);
  }
  RedrawPicture();
}

void TMainForm::ResetCorrectionsClick() {
  ResetTrackCorrections(*FScanData);
  RedrawPicture();
}

void TMainForm::LoadWaterLevelClick() {
  const std::string filename =
      FDialogs->OpenFileName(*this, QStringLiteral("Water-level tables (*.csv *.txt *.tsv *.dat)"));
  // An empty name means the file dialog was cancelled.
  if (filename.empty()) return;
  const TWaterLevelReport report = ApplyWaterLevelTable(*FScanData, ReadWaterLevelTable(filename));
  RedrawPicture();
  FDialogs->ShowMessage(*this, QStringLiteral("Уровни воды из %1\nисправлено точек: %2\nбез времени: %3\n"
                                              "вне периода таблицы: %4")
                                   .arg(Text(filename))
                                   .arg(report.Corrected)
                                   .arg(report.WithoutTime)
                                   .arg(report.OutsideSpan));
}

void TMainForm::EstimateOffsetsClick() {
  TScanTrackData& data = *FScanData;
  TOffsetEstimateOptions options;
  options.LevelCurve = ui->LevelCurveCheck->isChecked();
  // Index 0 ("нет") gives -1, meaning no reference track.
  options.ReferenceTrack = ui->ReferenceTrackCombo->currentIndex() - 1;
  if (options.ReferenceTrack >= 0) {
    const TTrack& reference = data.FTracks.FItems[options.ReferenceTrack];
    // Checked before the long-running work starts: a reference track with too few soundings throws
    // here.
    if (reference.lasttrackrec - reference.begtrackrec + 1 < CMinOffsetGroupPoints)
      throw EBaseError("The reference track " + reference.Name + " has fewer than " +
                       std::to_string(CMinOffsetGroupPoints) + " soundings");
  }
  UpdateOptions();
  TOffsetEstimate estimate;
  {
    // The busy scope ends before the results are shown. FStopped is cleared so that an earlier
    // stop does not end this run, and each progress call returns WorkProc's answer to the
    // estimate.
    const TBusyScope busy(*this, true);
    FStopped = false;
    estimate = EstimateTrackOffsets(data, options, [this](double percent) { return WorkProc(percent); });
  }
  // A stopped estimate leaves the table, the crossings and any pending level as they were.
  if (estimate.Stopped) return;
  // Shown, not applied: the user looks first. A track that cannot be
  // estimated keeps the correction it has.
  std::vector<TTrackCrossings> crossings;
  for (int32_t t = 0; t < static_cast<int32_t>(estimate.Tracks.size()) && t < ui->TracksTable->rowCount(); ++t) {
    const TTrackOffset& track = estimate.Tracks[static_cast<size_t>(t)];
    // Only shows the estimate; nothing is written to the data until Apply.
    ShowTrackCorrection(t, track.Correction);
    crossings.push_back(TTrackCrossings{track.Crossings, track.MedianCrossingDifference});
  }
  KeepTrackCrossings(std::move(crossings));
  if (estimate.Level.Times.empty()) {
    // An estimate without a level also drops any level left pending from an earlier estimate.
    FEstimatedLevel.reset();
  } else {
    FEstimatedLevel = std::make_unique<TWaterLevelTable>(estimate.Level);
    FLevelChart->SetLevel(estimate.Level.Times, estimate.Level.Levels, QStringLiteral("Уровень воды (оценка)"));
  }
  const QString notes = EstimateNotes(data, estimate, options.LevelCurve);
  if (!notes.isEmpty()) FDialogs->ShowMessage(*this, notes);
}

// The soundings of the tracks chosen in the table become the selection, as
// the whole-track selection marks them.
void TMainForm::TracksSelectionChanged() {
  TScanTrackData& data = *FScanData;
  const QItemSelectionModel& chosen = *ui->TracksTable->selectionModel();
  for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
    TTrack& track = data.FTracks.FItems[t];
    // Row t is track t, since ShowTracks fills the rows in track order; each sounding in the
    // track's inclusive range gets the track's flag.
    track.Selected = chosen.isRowSelected(t);
    for (int32_t k = track.begtrackrec; k <= track.lasttrackrec; ++k) data.FTrackRecs.FItems[k].Selected = track.Selected;
  }
  RedrawPicture();
}
