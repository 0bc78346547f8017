// Where a window goes on the screens: where it was designed to stand unless
// part of it would lie off the screen.
#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "platform/placement_p.h"
#include "tests/platform/qt_print.h"
#include "tests/platform/support.h"

namespace {

// One window and the screens it opens on. An empty list of screens is allowed. The name becomes
// the end of a test name, so it must be unique and made of letters, digits or underscores.
struct PlacementCase {
    const char* name;
    std::vector<QRect> screens;
    QRect frame;
    QPoint want;
};

// QRect takes left, top, width and height, so this screen covers x from 0 to 1279 and the one
// below starts at 1280: they share an edge with no gap or overlap. The expected values of both
// tables depend on these numbers.
const QRect screen_1280(0, 0, 1280, 1024);
const QRect screen_right(1280, 0, 1920, 1080);

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// Only a position comes back here, so a frame too large for its screen keeps its size; FrameTest
// covers the sizes.
TEST_P(PlacementTest, WindowLiesWhollyOnAScreen) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(ui::fitted_position(c.frame, c.screens), c.want);
}

// A frame past the right or bottom moves back until its far edge meets the screen's: 1280 - 400 =
// 880 and 1024 - 300 = 724. With two screens, the one holding more of the frame wins: from x =
// 1200, a width of 400 has 80 pixels on the left screen and 320 on the right, so it goes to 1280;
// from 1000 it has 280 and 120, so it goes to 880. A frame at 3300 touches neither and ends
// against the right screen's edge, 3200 - 400 = 2800.
INSTANTIATE_TEST_SUITE_P(
    Screens, PlacementTest,
    ::testing::Values(
        PlacementCase{"OnTheScreenStays", {screen_1280}, {100, 100, 400, 300}, {100, 100}},
        PlacementCase{"TouchingTheEdgesStays", {screen_1280}, {880, 724, 400, 300}, {880, 724}},
        PlacementCase{
            "PastTheRightAndBottomMovesBack", {screen_1280}, {1000, 900, 400, 300}, {880, 724}},
        PlacementCase{"PastTheLeftAndTopMovesOn", {screen_1280}, {-50, -20, 400, 300}, {0, 0}},
        // The main window as designed: wider than the screen, so its left
        // edge goes to the screen's; its height fits where it stands.
        PlacementCase{"WiderThanTheScreen", {screen_1280}, {62, 379, 1292, 374}, {0, 379}},
        PlacementCase{"LargerThanTheScreen", {screen_1280}, {300, 200, 2000, 1500}, {0, 0}},
        PlacementCase{
            "AvailableAreaBelowAPanel", {QRect(0, 30, 1280, 994)}, {100, 0, 400, 300}, {100, 30}},
        PlacementCase{"ToTheScreenThatHoldsMostOfIt",
                      {screen_1280, screen_right},
                      {1200, 100, 400, 300},
                      {1280, 100}},
        PlacementCase{"MostlyOnTheLeftScreen",
                      {screen_1280, screen_right},
                      {1000, 100, 400, 300},
                      {880, 100}},
        PlacementCase{"OnTheSecondScreenStays",
                      {screen_1280, screen_right},
                      {2000, 500, 400, 300},
                      {2000, 500}},
        PlacementCase{"OffEveryScreenGoesToTheNearest",
                      {screen_1280, screen_right},
                      {3300, 100, 400, 300},
                      {2800, 100}},
        PlacementCase{"NoScreensStays", {}, {62, 379, 1292, 374}, {62, 379}}),
    [](const ::testing::TestParamInfo<PlacementCase>& p) { return std::string(p.param.name); });

// Here want is a whole rectangle, as the size may change along with the place. The smallest size
// is a floor that holds even when the screen is smaller still.
struct FrameCase {
    const char* name;
    std::vector<QRect> screens;
    QRect frame;
    QSize smallest;
    QRect want;
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, WindowIsShortenedToTheScreenNoFurtherThanItsSmallestSize) {
    const FrameCase& c = GetParam();
    EXPECT_EQ(ui::fitted_frame(c.frame, c.smallest, c.screens), c.want);
}

// NeverBelowTheSmallestSize shows the floor at work: the height of 544 would have to drop to 500,
// but stops at 530, so the window starts at the top and 30 pixels hang below the screen. Its width
// of 497 fits and only moves, to 1024 - 497 = 527. In OnTheScreenThatHoldsMostOfIt the right
// screen is chosen first and then sets the width, 2400 cut to 1920.
INSTANTIATE_TEST_SUITE_P(
    Screens, FrameTest,
    ::testing::Values(
        FrameCase{"FitsKeepsSizeAndPlace",
                  {screen_1280},
                  {100, 100, 400, 300},
                  {200, 100},
                  {100, 100, 400, 300}},
        FrameCase{"MovedOnlyKeepsItsSize",
                  {screen_1280},
                  {1000, 900, 400, 300},
                  {200, 100},
                  {880, 724, 400, 300}},
        // The main window as designed on a 1280-pixel screen.
        FrameCase{"WiderIsNarrowed",
                  {screen_1280},
                  {62, 379, 1292, 374},
                  {465, 360},
                  {0, 379, 1280, 374}},
        FrameCase{"LargerIsShortenedBothWays",
                  {screen_1280},
                  {300, 200, 2000, 1500},
                  {400, 300},
                  {0, 0, 1280, 1024}},
        FrameCase{"NeverBelowTheSmallestSize",
                  {QRect(0, 0, 1024, 500)},
                  {768, 149, 497, 544},
                  {497, 530},
                  {527, 0, 497, 530}},
        FrameCase{"OnTheScreenThatHoldsMostOfIt",
                  {screen_1280, screen_right},
                  {1500, 100, 2400, 300},
                  {200, 100},
                  {1280, 100, 1920, 300}},
        FrameCase{"NoScreensStays", {}, {62, 379, 1292, 374}, {1, 1}, {62, 379, 1292, 374}}),
    [](const ::testing::TestParamInfo<FrameCase>& p) { return std::string(p.param.name); });

}  // namespace

// On the screen the tests run on, a window that fits opens where it was
// designed to; one that would stand partly off the screen opens wholly on it,
// its size kept.
TEST(WindowPlacement, ShownWindowLiesOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ui::TForm fits("fitsF", ui::TFormStyle{"на месте", {40, 40, 300, 200}, -11});
    fits.Show();
    layer_test::settle();
    EXPECT_EQ(fits.Widget()->pos(), QPoint(40, 40));

    // QRect::right() is the last column inside the rectangle, so a window 300 wide placed here
    // reaches 199 pixels past the right edge, and one 200 high reaches 149 past the bottom.
    const ui::TRect beyond{available.right() - 100, available.bottom() - 50, 300, 200};
    ui::TForm off("offF", ui::TFormStyle{"за краем", beyond, -11});
    off.Show();
    layer_test::settle();
    const QRect frame = off.Widget()->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << ::testing::PrintToString(frame);
    // Being inside the screen is not enough: these two show that the window went left and up from
    // its designed place.
    EXPECT_LT(frame.left(), beyond.left);
    EXPECT_LT(frame.top(), beyond.top);
    // size() leaves out the window frame, while the designed 300 x 200 includes it; the layer
    // takes off 8 and 31, which leaves 292 x 169.
    EXPECT_EQ(off.Widget()->size(), QSize(300 - 8, 200 - 31));
}
