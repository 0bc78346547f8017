// Anchors: the distances a control keeps to its parent's edges as the parent
// is resized; the smallest size of a window; where a label stands beside its
// edit box, wherever the box goes.
#include <QResizeEvent>
#include <algorithm>

#include "tests/platform/qt_print.h"
#include "tests/platform/support.h"

using layer_test::LayerTest;
using layer_test::settle;

namespace {

QRect rect_of(const ui::TRect& r) { return QRect(r.left, r.top, r.width, r.height); }

// The client area of the test window is 600 x 400; the control stands at
// (100, 50), 200 x 100: 300 pixels from the right edge, 250 from the bottom.
struct AnchorCase {
    const char* name;
    ui::TAnchors anchors;
    QSize client;
    QRect want;
};

}  // namespace

class AnchorTest : public LayerTest, public ::testing::WithParamInterface<AnchorCase> {};

TEST_P(AnchorTest, ControlKeepsItsDistanceToTheAnchoredEdges) {
    const AnchorCase& c = GetParam();
    auto* b = new ui::TButton(form, "okB", "ок", {100, 50, 200, 100}, 0);
    b->SetAnchors(c.anchors);
    show();
    // The anchors alone: the window is let go below the size its control
    // needs (see WindowGoesNoSmallerThanItsControlsNeed).
    form->Widget()->setMinimumSize(1, 1);
    form->Widget()->resize(c.client);
    settle();
    ASSERT_EQ(form->Widget()->size(), c.client);
    EXPECT_EQ(b->Widget()->geometry(), c.want);
    EXPECT_EQ(rect_of(b->Bounds()), c.want);
    // Back at the first size, it stands where it was designed: nothing is
    // lost on the way, not even where it had no room at all.
    form->Widget()->resize(600, 400);
    settle();
    EXPECT_EQ(b->Widget()->geometry(), QRect(100, 50, 200, 100));
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, AnchorTest,
    ::testing::Values(
        AnchorCase{"LeftTopStays", ui::akLeft | ui::akTop, {800, 500}, {100, 50, 200, 100}},
        AnchorCase{"LeftRightWidens",
                   ui::akLeft | ui::akTop | ui::akRight,
                   {800, 500},
                   {100, 50, 400, 100}},
        AnchorCase{"RightMoves", ui::akTop | ui::akRight, {800, 500}, {300, 50, 200, 100}},
        AnchorCase{
            "RightMovesLeftWhenNarrower", ui::akTop | ui::akRight, {500, 400}, {0, 50, 200, 100}},
        AnchorCase{"BottomMoves", ui::akLeft | ui::akBottom, {600, 470}, {100, 120, 200, 100}},
        AnchorCase{"AllFourGrow",
                   ui::akLeft | ui::akTop | ui::akRight | ui::akBottom,
                   {800, 500},
                   {100, 50, 400, 200}},
        AnchorCase{"AllFourShrinkToNothing",
                   ui::akLeft | ui::akTop | ui::akRight | ui::akBottom,
                   {350, 300},
                   {100, 50, 0, 0}}),
    [](const ::testing::TestParamInfo<AnchorCase>& p) { return std::string(p.param.name); });

TEST_F(LayerTest, NewBoundsSetTheDistancesKeptFromThenOn) {
    auto* b = new ui::TButton(form, "okB", "ок", {100, 50, 200, 100}, 0);
    b->SetAnchors(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
    show();
    b->SetBounds({100, 50, 200, 70});  // 30 pixels more below it
    form->Widget()->resize(700, 500);
    settle();
    EXPECT_EQ(b->Widget()->geometry(), QRect(100, 50, 300, 170));
}

TEST_F(LayerTest, ChildrenOfAGroupBoxFollowTheBox) {
    auto* box = new ui::TGroupBox(form, "GroupBox1", "рамка", {10, 10, 300, 200}, 0);
    auto* b = new ui::TButton(box, "okB", "ок", {200, 150, 80, 25}, 0);
    b->SetAnchors(ui::akRight | ui::akBottom);
    show();
    box->SetBounds({10, 10, 400, 260});
    settle();
    EXPECT_EQ(b->Widget()->geometry(), QRect(300, 210, 80, 25));
}

TEST_F(LayerTest, ResizeEventSeesTheControlsInTheirNewPlaces) {
    auto* b = new ui::TButton(form, "okB", "ок", {500, 10, 80, 25}, 0);
    b->SetAnchors(ui::akTop | ui::akRight);
    std::vector<int> seen;
    form->OnResize = [&](ui::TObject* sender) {
        EXPECT_EQ(sender, form);
        seen.push_back(b->Bounds().left);
    };
    show();
    seen.clear();
    form->Widget()->resize(700, 400);
    settle();
    EXPECT_EQ(seen, (std::vector<int>{600}));
}

// Shown, a window can be made no smaller than it takes for every control to
// lie wholly in it: one that moves with an edge keeps its size and its
// distance to that edge, one that stretches keeps what its widget needs, one
// that stays keeps its place and size.
TEST_F(LayerTest, WindowGoesNoSmallerThanItsControlsNeed) {
    auto* moves = new ui::TButton(form, "movesB", "ок", {350, 20, 80, 25}, 0);
    moves->SetAnchors(ui::akTop | ui::akRight);  // 170 pixels from the right edge
    auto* stretches = new ui::TButton(form, "stretchesB", "растёт", {10, 60, 300, 200}, 1);
    stretches->SetAnchors(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
    new ui::TButton(form, "staysB", "стоит", {10, 300, 120, 25}, 2);  // stays
    const QSize hint = stretches->Widget()->minimumSizeHint();
    ASSERT_LT(hint.width(), 300);
    ASSERT_LT(hint.height(), 200);
    show();
    form->Widget()->resize(1, 1);
    settle();
    const QSize want(std::max({80 + 170, 10 + hint.width() + 290, 130}),
                     std::max({45, 60 + hint.height() + 140, 325}));
    EXPECT_EQ(form->Widget()->size(), want);
    EXPECT_GE(moves->Widget()->x(), 0);
}

TEST_F(LayerTest, WindowGoesNoSmallerThanItsConstraints) {
    // Given as the designer gives sizes, frame and title bar included.
    form->SetConstraints(304, 215);
    show();
    form->Widget()->resize(10, 10);
    settle();
    EXPECT_EQ(form->Widget()->size(), QSize(304 - 8, 215 - 31));
    form->Widget()->resize(700, 500);
    settle();
    EXPECT_EQ(form->Widget()->size(), QSize(700, 500));
}

TEST_F(LayerTest, LabelStandsOnTheChosenSideAndFollowsTheBox) {
    auto* e = new ui::TLabeledEdit(form, "findLE", "найти:", "", {100, 100, 150, 21}, 0, 4);
    const QSize label = e->LabelWidget()->sizeHint();
    const int beside = 100 + (21 - label.height()) / 2;
    struct Case {
        ui::TLabelPosition position;
        QPoint want;
    };
    const Case cases[] = {
        {ui::TLabelPosition::lpAbove, {100, 100 - 4 - label.height()}},
        {ui::TLabelPosition::lpBelow, {100, 121 + 4}},
        {ui::TLabelPosition::lpLeft, {100 - 4 - label.width(), beside}},
        {ui::TLabelPosition::lpRight, {250 + 4, beside}},
    };
    for (const Case& c : cases) {
        e->SetLabelPosition(c.position);
        EXPECT_EQ(e->LabelWidget()->geometry(), QRect(c.want, label))
            << static_cast<int>(c.position);
    }
    // The label goes where the box goes, and hides and shows with it.
    show();
    e->SetBounds({200, 300, 150, 21});
    EXPECT_EQ(e->LabelWidget()->geometry().topLeft(), QPoint(354, 300 + (21 - label.height()) / 2));
    e->SetVisible(false);
    EXPECT_FALSE(e->LabelWidget()->isVisible());
    e->SetVisible(true);
    EXPECT_TRUE(e->LabelWidget()->isVisible());
}

TEST_F(LayerTest, PanelShowsAndHidesWhatItHolds) {
    auto* panel = new ui::TPanel(form, "findP", {0, 300, 600, 25}, 0);
    auto* e = new ui::TLabeledEdit(panel, "findLE", "найти:", "", {48, 2, 200, 21}, 0);
    auto* l = new ui::TLabel(panel, "findL", "", {256, 2, 200, 21});
    show();
    EXPECT_TRUE(panel->Visible());
    EXPECT_TRUE(e->Widget()->isVisible());
    panel->SetVisible(false);
    EXPECT_FALSE(panel->Visible());
    EXPECT_FALSE(e->Widget()->isVisible());
    EXPECT_FALSE(l->Widget()->isVisible());
    // A control hidden with its parent is still Visible itself.
    EXPECT_TRUE(e->Visible());
    l->SetCaption("не найдено");
    EXPECT_EQ(l->Caption(), "не найдено");
}
