/*
 * Tests the form helpers against a 1920×1080 screen and real windows: sizing a form to a share of
 * the screen while keeping its proportions and a minimum width, centring it with a floor on the
 * top edge, capturing the shown window into a bitmap and a JPEG file, turning core assertion
 * messages into modal boxes, and opening a popup menu beside a button. The size and position
 * checks are pure arithmetic; the others need the window shown and exposed first.
 */
#include <filesystem>

#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <QMessageBox>
#include <QTimer>

#include "FormHelpers_u.h"
#include "MessageSinks_u.h"
#include "GuiTestSupport.h"
#include "bitmap32_u.h"

class FormHelpersTest : public QObject {
  Q_OBJECT
private slots:
  void SizesKeepTheFormsProportions() {
    struct TCase {
      const char* name;
      QSize form;
      int minwidth;
      QSize expected;
    } cases[] = {
        {"wide form", QSize(1000, 600), 700, QSize(1536, 922)},
        {"minimum width", QSize(1000, 600), 2000, QSize(2000, 1200)},
        {"tall form follows the screen height", QSize(600, 1000), 0, QSize(518, 864)},
        {"design size of the main window", QSize(1321, 665), 700, QSize(1536, 773)},
    };
    // Wide form: 0.8 × 1920 = 1536 wide, and 600 × 1536 / 1000 = 921.6 gives 922. Tall form: 0.8 ×
    // 1080 = 864 high, and 600 × 864 / 1000 = 518.4 gives 518. A minwidth of 2000 overrides the
    // share: 2000 × 1200.
    for (const TCase& c : cases)
      QVERIFY2(AlignFormCustomSize(QSize(1920, 1080), c.form, 0.8, c.minwidth) == c.expected, c.name);
  }

  void PlacesCentredAndNeverAboveMinusFive() {
    // Centred: (1920 − 1536) / 2 = 192 and (1080 − 922) / 2 = 79.
    QCOMPARE(AlignFormPos(QSize(1920, 1080), QSize(1536, 922)), QPoint(192, 79));
    QCOMPARE(AlignFormPos(QSize(1920, 1080), QSize(1536, 922), 0, 0), QPoint(192, 79));
    // With −1, 1 the form sits at the left edge and the bottom: 1080 − 922 = 158.
    QCOMPARE(AlignFormPos(QSize(1920, 1080), QSize(1536, 922), -1, 1), QPoint(0, 158));
    // An oversized form still centres horizontally at −40, but its top, (1080 − 1200) / 2 = −60,
    // is raised to −5.
    QCOMPARE(AlignFormPos(QSize(1920, 1080), QSize(2000, 1200)), QPoint(-40, -5));
    QCOMPARE(AlignFormPos(QSize(1920, 1080), QSize(2000, 1200), 0, 0), QPoint(-40, -5));
  }

  void AlignsARealWindowOnTheScreen() {
    QWidget form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Outer sizes: the frame is known once the window is shown.
    const QSize frame = form.frameGeometry().size() - form.size();
    form.resize(QSize(1000, 600) - frame);
    AlignFormCustom(form, 0, 0, 0.8, 700);
    // QTRY waits until the window system has applied the new geometry; the plain comparisons below
    // would race it.
    QTRY_COMPARE(form.frameGeometry().size(), AlignFormCustomSize(QGuiApplication::primaryScreen()->geometry().size(), QSize(1000, 600), 0.8, 700));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize expected = AlignFormCustomSize(screen, QSize(1000, 600), 0.8, 700);
    QCOMPARE(form.frameGeometry().size(), expected);
    QCOMPARE(form.frameGeometry().topLeft(), AlignFormPos(screen, expected, 0, 0));
  }

  void ScreenshotHoldsTheClientAreaAndWritesCompleteFiles() {
    QWidget form;
    form.resize(120, 80);
    form.setAutoFillBackground(true);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    form.setPalette(palette);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const std::unique_ptr<TBitmap32> shot = GetFormScreenshot(form);
    QCOMPARE(shot->GetWidth(), form.frameGeometry().width());
    QCOMPARE(shot->GetHeight(), form.frameGeometry().height());
    // The pixel at row 40, column 60 has the palette's colour (10, 200, 30) packed as 0x0AC81E.
    QCOMPARE(shot->fRows[40][60], IntColor{0x0AC81E});

    TTempDir dir;
    SaveFormScreenshotToJpgFile(form, dir.file("shot.jpg"));
    QCOMPARE(DecodedJpegSize(dir.file("shot.jpg")), QSize(shot->GetWidth(), shot->GetHeight()));
    // A target inside a folder that does not exist throws EFCreateError, and the folder is not
    // created as a side effect.
    QVERIFY_THROWS_EXCEPTION(EFCreateError, SaveFormScreenshotToJpgFile(form, dir.file("missing/shot.jpg")));
    QVERIFY(!std::filesystem::exists(dir.file("missing")));
  }

  // Failed checks and the lifetime report's warning become modal boxes with
  // an OK button; the program goes on after them.
  void CoreMessagesBecomeModalBoxes() {
    InstallMessageBoxSink();
    QString caption = "unset", text;
    // MyAssertProc blocks in the box's modal loop, so the box is answered from a zero-delay timer
    // that runs inside that loop.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      caption = box->windowTitle();
      text = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    MyAssertProc("Assertion failure", "UniversalArrays_u.h", 42);
    RemoveMessageBoxSink();
    QCOMPARE(caption, QString());
    QCOMPARE(text, QStringLiteral("Algorithm assert error: Assertion failure UniversalArrays_u.h, line 42"));
  }

  void PopupOpensBesideTheButton() {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* button = new QPushButton(QStringLiteral("Save"), &form);
    layout->addWidget(button);
    form.move(100, 100);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMenu menu;
    menu.addAction(QStringLiteral("one"));
    ExecPopup(*button, menu);
    QVERIFY(menu.isVisible());
    // The menu opens one pixel right of the button's right edge, level with its top, in global
    // coordinates.
    QCOMPARE(menu.pos(), form.mapToGlobal(QPoint(button->x() + button->width() + 1, button->y())));
    menu.close();
  }
};

LOTVANE_GUI_TEST_MAIN(FormHelpersTest)
#include "FormHelpers_test.moc"
