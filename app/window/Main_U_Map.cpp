// The mouse on the map, and the table of the soundings in view.
#include <cmath>

#include <QShortcut>

#include "Lotvane_u.h"
#include "Main_U.h"
#include "ui_Main_U.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The left-click actions by their items in LeftClickActionCombo. The chosen
// one stays until the user chooses another or presses Esc, which goes back
// to zooming: nothing here lists them, so an action is its item and what a
// release (and, for a drag, a press and a move) does with it.
enum TLeftClickAction { lcaZoom, lcaPickSounding, lcaModelDepth, lcaSelectRect, lcaSelectRectAndTracks };

}  // namespace

void TMainForm::SetUpLeftClickActions() {
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
    // A rectangle being dragged is dropped with its action.
    FRegionChoosing = false;
    ui->Image1->ClearOverlay();
    ui->LeftClickActionCombo->setCurrentIndex(lcaZoom);
  });
  // Any action but zooming aims at a point: the pointer says which is on.
  const auto showCursor = [this](int action) { ui->Image1->setCursor(action == lcaZoom ? Qt::ArrowCursor : Qt::CrossCursor); };
  connect(ui->LeftClickActionCombo, &QComboBox::currentIndexChanged, this, showCursor);
  showCursor(ui->LeftClickActionCombo->currentIndex());
}

void TMainForm::ImageMouseDown(Qt::MouseButton button, int x, int y) {
  if (button == Qt::RightButton) FImageMouseScrolling = true;
  const int action = ui->LeftClickActionCombo->currentIndex();
  if (action == lcaSelectRect || action == lcaSelectRectAndTracks) FRegionChoosing = true;
  FLastX = x;
  FLastY = y;
  MapToolDown(button, x, y);
}

void TMainForm::ImageMouseMove(int x, int y) {
  MapToolMove(x, y);
  if (FImageMouseScrolling) {
    FScanData->FCoordToPixelsRecount.CoordRec.ShiftXYAdd(x - FLastX, y - FLastY);
    FLastX = x;
    FLastY = y;
    RedrawPicture();
  }
  if (FRegionChoosing) {
    RedrawPicture();
    ui->Image1->SetOverlayRect(QPoint(FLastX, FLastY), QPoint(x, y));
  }
}

void TMainForm::ImageMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y) {
  // A release ends the pan and the rectangle before the action runs: a redraw
  // that fails (isobaths too dense for the surface) must not leave the next
  // drag drawing a rubber band.
  const int32_t pressX = FLastX, pressY = FLastY;
  FImageMouseScrolling = false;
  FRegionChoosing = false;
  FLastX = x;
  FLastY = y;
  TScanTrackData& data = *FScanData;
  TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
  switch (ui->LeftClickActionCombo->currentIndex()) {
    case lcaZoom:
      if (!(modifiers & Qt::ControlModifier)) break;
      view.ShiftXYAdd(ImageWidth() / 2 - x, ImageHeight() / 2 - y);
      if (button == Qt::LeftButton) view.ZoomIn(2, ImageWidth() / 2.0, ImageHeight() / 2.0);
      if (button == Qt::RightButton) view.ZoomIn(0.5, ImageWidth() / 2.0, ImageHeight() / 2.0);
      RedrawPicture();
      break;
    case lcaPickSounding:
      if (button == Qt::RightButton) {
        data.FSelectedTrackRec = -1;
      } else {
        double mx = 0, my = 0;
        view.ReoountPixelxToCoords(x, y, mx, my);
        const int32_t nearest = data.FindNearestTrackRec(mx, my);
        if (nearest != -1) data.FSelectedTrackRec = nearest;
      }
      RedrawPicture();
      break;
    case lcaModelDepth: {
      double mx = 0, my = 0, value = 0;
      view.ReoountPixelxToCoords(x, y, mx, my);
      ui->DepOutEdit->setText(data.FModel->CalculateValueForAlgorithm(mx, my, value) ? Text(FloatToStr(value))
                                                                                     : QString());
      break;
    }
    case lcaSelectRect:
    case lcaSelectRectAndTracks: {
      const bool includeouttracks = ui->LeftClickActionCombo->currentIndex() == lcaSelectRectAndTracks;
      // A cleaning running removes what its pass selected, and only that.
      if (!Busy()) SelectPointsInRect(pressX, pressY, x, y, includeouttracks);
      RedrawPicture();
      break;
    }
    default:
      MapToolUp(button, x, y);
      break;
  }
}

void TMainForm::ImageWheel(double notches, int x, int y) {
  // As map programs do: the point under the pointer stays where it is.
  FScanData->FCoordToPixelsRecount.CoordRec.ZoomIn(std::pow(1.25, notches), x, y);
  RedrawPicture();
}

void TMainForm::SelectPointsInRect(int imagex1, int imagey1, int imagex2, int imagey2, bool includeouttracks) {
  TScanTrackData& data = *FScanData;
  const TStandardCoordRecountRec& view = data.FCoordToPixelsRecount.CoordRec;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  view.ReoountPixelxToCoords(imagex1, imagey1, x1, y1);
  view.ReoountPixelxToCoords(imagex2, imagey2, x2, y2);
  const double xbeg = std::min(x1, x2), xlast = std::max(x1, x2);
  const double ybeg = std::min(y1, y2), ylast = std::max(y1, y2);
  for (int32_t i = 0; i < data.FTrackRecs.FCount; ++i) {
    const TBasicTrackRec p = data.GetBasTrackRec(i);
    if (xbeg < p.x && p.x < xlast && ybeg < p.y && p.y < ylast) data.FTrackRecs.FItems[i].Selected = true;
  }
  if (includeouttracks) data.ExcludeSelectionByOuterTracks();
}

void TMainForm::BigPageControlChange(int index) {
  if (index == 1) ShowCurTrackRecsInTable();
}

void TMainForm::ShowCurTrackRecsInTable() {
  TOriginGrid& grid = *ui->OriginGrid1;
  grid.ClearCells();
  grid.SetRowCount(1);
  const TScanTrackData& data = *FScanData;
  const bool hideUnselected = data.FOptions.SelectedPointsVisualizationMode == smvmHideNonSelected;
  for (int32_t i = 0; i < data.FTrackRecs.FCount && grid.RowCount() <= 1000; ++i) {
    TBasicTrackRec rec;
    if (!data.GetBasTrackRecWithModel(i, rec)) continue;
    const TOriginalTrackRec& r = data.FTrackRecs.FItems[i];
    if (hideUnselected && !r.Selected) continue;
    const TMyPoint p = data.FCoordToPixelsRecount.CoordRec.ReoountCoordsToPixels(rec.x, rec.y);
    if (p.x < 0 || p.x >= ImageWidth() || p.y < 0 || p.y >= ImageHeight()) continue;
    const double values[5] = {static_cast<double>(grid.RowCount() + 1), static_cast<double>(i), r.Latitudegry,
                              r.Longitudegrx, r.Depthm};
    grid.AddSeveralValuesToBottom(values, 5, true);
  }
}
