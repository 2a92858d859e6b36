// What the map tells beyond its colours: the pointer's degrees and the
// surface's depth under the map, a scale bar over it, and the two measuring
// left-click actions: "Измерить расстояние" (a polyline, a point a click,
// ended by a right click) and "Профиль глубин" (a line dragged across the
// map, whose profile opens in a window of its own). The lines are kept in
// plane metres, so that they follow a pan or a zoom.
#include <cmath>

#include <QBuffer>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "ColorLegend_u.h"
#include "DepthProfileChart_u.h"
#include "DepthProfileFile_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "MapMeasures_u.h"
#include "MapTools_u.h"
#include "PrintMap_u.h"
#include "RasterImage_u.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The longest scale bar, in raster pixels, and its share of the map's width at most.
constexpr double CScaleBarRoom = 150;
constexpr double CScaleBarShare = 0.3;

// The saved profile's picture, in pixels.
const QSize CProfilePictureSize(1200, 560);

// The measuring items of the left-click actions, after the five of zooming, picking and selecting.
enum TMeasuringAction { lcaMeasureDistance = 5, lcaDepthProfile = 6 };

// The pointer leaving the map: its readout is no longer true.
class TLeaveFilter : public QObject {
public:
  TLeaveFilter(QWidget* widget, std::function<void()> left) : QObject(widget), FLeft(std::move(left)) {
    widget->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Leave) FLeft();
    return false;
  }

private:
  std::function<void()> FLeft;
};

// Keeps a child filling its parent, which has no layout of its own.
class TFillParent : public QObject {
public:
  explicit TFillParent(QWidget* child) : QObject(child), FChild(child) { child->parentWidget()->installEventFilter(this); }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) FChild->setGeometry(FChild->parentWidget()->rect());
    return false;
  }

private:
  QWidget* FChild;
};

}  // namespace

void TMainForm::SetUpMapTools() {
  // The readout's line keeps its height whether it holds text or not: a map
  // that changed its size would be fitted anew at the first move. The text
  // changes with every move of the pointer: the line has no layout, so that
  // a new text asks for no new layout of the window (which would repaint
  // the map's frame and scroll bars), and the text paints its own
  // background, so that nothing behind it is repainted either.
  ui->PointerLabel->setText(QStringLiteral("0°"));
  ui->PointerLine->setFixedHeight(ui->PointerLabel->sizeHint().height());
  ui->PointerLabel->clear();
  ui->PointerLabel->setAutoFillBackground(true);
  new TFillParent(ui->PointerLabel);
  FScaleBar = new TMapScaleBar(*ui->Image1);
  FSketch = new TMapSketch(*ui->Image1);
  // The legend and the scale bar stay above the measured line.
  FSketch->stackUnder(FLegend);
  new TLeaveFilter(ui->Image1, [this] { ui->PointerLabel->clear(); });
  connect(ui->LeftClickActionCombo, &QComboBox::currentIndexChanged, this, [this] {
    FMeasured.clear();
    FMeasureFinished = false;
    FProfileDrawing = false;
    FSketch->Clear();
  });
}

bool TMainForm::ViewFitted() const {
  const TStandardCoordRecountRec& view = FScanData->FCoordToPixelsRecount.CoordRec;
  return FScanData->FHasData && FScanData->FTrackRecs.FCount > 0 && view.XYK > 0 && std::isfinite(view.XYK) &&
         std::isfinite(view.XAdd) && std::isfinite(view.YAdd);
}

QPointF TMainForm::PlaneOfPixel(int x, int y) const {
  double planex = 0, planey = 0;
  FScanData->FCoordToPixelsRecount.CoordRec.ReoountPixelxToCoords(x, y, planex, planey);
  return QPointF(planex, planey);
}

void TMainForm::ShowMapTools() {
  if (!ViewFitted()) {
    FScaleBar->SetBar(0, 0, 0);
    FSketch->Clear();
    return;
  }
  const TScanTrackData& data = *FScanData;
  const TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
  const double perMetre = view.XYK / SurveyTrueMetres(data).PerPlaneX;
  const TScaleBarChoice bar = ChooseScaleBar(std::min(CScaleBarRoom, CScaleBarShare * ImageWidth()), perMetre);
  FScaleBar->SetBar(bar.Metres, bar.Parts, bar.Metres * perMetre);
  ShowMeasuredLine();
}

void TMainForm::ShowMeasuredLine(std::optional<QPointF> pointer) {
  std::vector<TVect2d> points;
  for (const QPointF& p : FMeasured) points.push_back(TVect2d{p.x(), p.y()});
  if (pointer) points.push_back(TVect2d{pointer->x(), pointer->y()});
  if (points.empty() || !ViewFitted()) {
    FSketch->Clear();
    return;
  }
  const TStandardCoordRecountRec& view = FScanData->FCoordToPixelsRecount.CoordRec;
  std::vector<QPointF> pixels;
  for (const TVect2d& p : points) pixels.emplace_back(p.x * view.XYK + view.XAdd, p.y * view.XYK + view.YAdd);
  FSketch->SetLine(std::move(pixels), MapLengthText(PolylineLength(points, SurveyTrueMetres(*FScanData))));
}

void TMainForm::ShowPointer(int x, int y) {
  if (!ViewFitted()) {
    ui->PointerLabel->clear();
    return;
  }
  const QPointF plane = PlaneOfPixel(x, y);
  const TPointerReadout r = ReadPointer(*FScanData, plane.x(), plane.y());
  QString text = QStringLiteral("Широта %1°    долгота %2°")
                     .arg(Text(FormatFixed(r.Latitude, 6)), Text(FormatFixed(r.Longitude, 6)));
  if (r.HasDepth) text += QStringLiteral("    глубина %1 м").arg(Text(FormatFixed(r.Depth, 2)));
  ui->PointerLabel->setText(text);
}

void TMainForm::MapToolDown(Qt::MouseButton button, int x, int y) {
  FToolPress = QPoint(x, y);
  if (ui->LeftClickActionCombo->currentIndex() != lcaDepthProfile || button != Qt::LeftButton || !ViewFitted()) return;
  FProfileDrawing = true;
  FMeasured = {PlaneOfPixel(x, y)};
  FMeasureFinished = false;
  ShowMeasuredLine(PlaneOfPixel(x, y));
}

void TMainForm::MapToolMove(int x, int y) {
  ShowPointer(x, y);
  const int action = ui->LeftClickActionCombo->currentIndex();
  const bool rubber = (action == lcaMeasureDistance && !FMeasured.empty() && !FMeasureFinished) ||
                      (action == lcaDepthProfile && FProfileDrawing);
  if (rubber && ViewFitted()) ShowMeasuredLine(PlaneOfPixel(x, y));
}

void TMainForm::MapToolUp(Qt::MouseButton button, int x, int y) {
  const int action = ui->LeftClickActionCombo->currentIndex();
  if (action == lcaMeasureDistance) {
    if (!ViewFitted()) return;
    if (button == Qt::LeftButton) {
      if (FMeasureFinished) FMeasured.clear();
      FMeasureFinished = false;
      FMeasured.push_back(PlaneOfPixel(x, y));
      ShowMeasuredLine();
    } else if (button == Qt::RightButton && FToolPress == QPoint(x, y)) {
      // A right click, not the end of a pan, ends the line.
      FMeasureFinished = true;
      ShowMeasuredLine();
    }
    return;
  }
  if (action != lcaDepthProfile || button != Qt::LeftButton || !FProfileDrawing) return;
  FProfileDrawing = false;
  FMeasured.push_back(PlaneOfPixel(x, y));
  FMeasureFinished = true;
  ShowMeasuredLine();
  if (FToolPress != QPoint(x, y)) {
    const QPointF a = FMeasured.front(), b = FMeasured.back();
    ShowDepthProfile(DepthProfileAlong(*FScanData, TVect2d{a.x(), a.y()}, TVect2d{b.x(), b.y()}));
  }
}

void TMainForm::ShowDepthProfile(TDepthProfile profile) {
  if (!FProfileWindow) {
    FProfileWindow = new TDepthProfileWindow(this);
    connect(&FProfileWindow->SavePngButton(), &QPushButton::clicked, this,
            [this] { Run([this] { SaveDepthProfilePng(); }); });
    connect(&FProfileWindow->SaveCsvButton(), &QPushButton::clicked, this,
            [this] { Run([this] { SaveDepthProfileCsvClick(); }); });
  }
  FProfileWindow->Chart().SetProfile(std::move(profile));
  FProfileWindow->show();
  FProfileWindow->raise();
}

void TMainForm::SaveDepthProfilePng() {
  const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("PNG (*.png)"));
  if (filename.empty()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  FProfileWindow->Chart().Picture(CProfilePictureSize).save(&buffer, "PNG");
  ReplaceFileWith(filename, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()));
}

void TMainForm::SaveDepthProfileCsvClick() {
  const std::string filename = FDialogs->SaveFileName(*this, QStringLiteral("CSV (*.csv)"));
  if (!filename.empty()) SaveDepthProfileCsv(FProfileWindow->Chart().Profile(), filename);
}
