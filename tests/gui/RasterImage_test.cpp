#include <QApplication>
#include <QClipboard>
#include <QPainter>

#include "GuiTestSupport.h"
#include "RasterImage_u.h"
#include "bitmap32_u.h"

namespace {

void FillWithPattern(TBitmap32& raster, int width, int height) {
  raster.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) raster.fRows[size_t(y)][x] = IntColor((x * 7919u + y * 104729u) * 2654435761u) & 0xFFFFFF;
}

}  // namespace

class RasterImageTest : public QObject {
  Q_OBJECT
private slots:
  // The raster's top byte is 0 where the image format documents 0xff: drawing
  // it must still give exactly its colours.
  void ImageViewsTheRastersMemoryAndPaintsItsColours() {
    TBitmap32 raster;
    FillWithPattern(raster, 37, 23);
    const QImage view = RasterAsImage(raster);
    QCOMPARE(static_cast<const void*>(view.constBits()), static_cast<const void*>(raster.fRows[0]));
    QImage painted(37, 23, QImage::Format_RGB32);
    painted.fill(Qt::black);
    QPainter(&painted).drawImage(QPoint(0, 0), view);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) QCOMPARE(painted.pixel(x, y) & 0xFFFFFFu, raster.fRows[size_t(y)][x]);
    TBitmap32 back;
    ImageToRaster(painted, back);
    QCOMPARE(back.fRows[22][36], raster.fRows[22][36]);
  }

  void ClipboardRoundTripKeepsEveryPixel() {
    TBitmap32 raster;
    FillWithPattern(raster, 61, 17);
    CopyToClipboard(raster);
    TBitmap32 pasted;
    PasteAnyImageFromClipboard(pasted);
    QCOMPARE(pasted.GetWidth(), 61);
    QCOMPARE(pasted.GetHeight(), 17);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 61; ++x) QCOMPARE(pasted.fRows[size_t(y)][x], raster.fRows[size_t(y)][x]);
  }

  void PastingWithoutAPictureRaisesAndKeepsTheRaster() {
    QApplication::clipboard()->setText(QStringLiteral("no picture here"));
    TBitmap32 raster;
    FillWithPattern(raster, 5, 4);
    const IntColor corner = raster.fRows[3][4];
    QVERIFY_THROWS_EXCEPTION(EInvalidGraphic, PasteAnyImageFromClipboard(raster));
    QCOMPARE(raster.GetWidth(), 5);
    QCOMPARE(raster.fRows[3][4], corner);
  }
};

LOTVANE_GUI_TEST_MAIN(RasterImageTest)
#include "RasterImage_test.moc"
