// The goods editor driven through its handlers: the lists, the choice of
// products, the price, the record "ок" appends, and the positions it holds
// while products are deleted or loaded anew in the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/testAccess.h"
#include "forms/tovarUnit.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"
#include "tests/support/form_checks.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::focus_order;
using testing_support::layout_matches;
using testing_support::lines_of;
using testing_support::make_product;
using testing_support::pizzeria_named;
using testing_support::sink;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// The result has five entries, with -1 for the unused slots, so an expected vector must spell
// those out as well.
std::vector<std::int32_t> chosen() { return TovarAccess::products(*tovarF); }

// sendEvent delivers directly and not through the event queue, so the handlers a key sets off have
// finished when this returns.
void press(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

// Types into the text field of a combo box as the operator does.
void type_into(ui::TComboBox* combo, const char* text) {
    // The cast relies on the control being a QComboBox underneath, and lineEdit() gives a field
    // only when that box is editable.
    auto* field = static_cast<QComboBox*>(combo->Widget())->lineEdit();
    // With the old text selected, the first character replaces it and the others follow on.
    field->selectAll();
    // The key code names no key, so the field acts on the text of the event alone. One event is
    // sent per QChar, and each change of the text is seen on its own.
    for (QChar c : QString::fromUtf8(text)) press(field, Qt::Key_unknown, QString(c));
}

// Picks item n of a combo box from the keyboard, as the operator can.
void choose(ui::TComboBox* combo, int n) {
    auto* box = static_cast<QComboBox*>(combo->Widget());
    // When n is already current, the box first steps to a neighbour, so that coming back to n is a
    // real change. From item 0 the only way is down, which takes a second item.
    if (box->currentIndex() == n) press(box, n > 0 ? Qt::Key_Up : Qt::Key_Down);
    while (box->currentIndex() < n) press(box, Qt::Key_Down);
    while (box->currentIndex() > n) press(box, Qt::Key_Up);
    ASSERT_EQ(combo->ItemIndex(), n);
}

// Each test starts from the editor as the program starts it, with three
// pizzerias and products of pizzerias 1 and 2 and of none.
class TovarTest : public testing_support::FormsTest {
protected:
    // Runs before each test. The choice, lists, prompts and fields get their starting values here,
    // so a test does not depend on what an earlier one left in the window.
    void SetUp() override {
        FormsTest::SetUp();
        TtovarF& f = *tovarF;
        f.reset_choice();
        f.addLB->Items().Clear();
        f.selectedLB->Items().Clear();
        f.typeCB->Items().Clear();
        f.typeCB->SetText("тип продукта");
        f.pizzeriaCB->Items().Clear();
        f.pizzeriaCB->SetText("пиццерия, где будет товар");
        f.nameLE->SetText("нет");
        f.short_nameLE->SetText("нет");
        f.manyyLE->SetText("0");
        f.manyLE->SetText("0");
        f.timeLE->SetText("0");

        // Their numbers are 1, 2 and 3 in this order, and the products name them by number.
        // Pizzeria 1 has products 0 and 2, pizzeria 2 has product 1, pizzeria 3 has none, and
        // product 3 belongs to no pizzeria.
        store::append(store::pizzerias, pizzeria_named("Север"));
        store::append(store::pizzerias, pizzeria_named("Юг"));
        store::append(store::pizzerias, pizzeria_named("Запад"));
        store::append(
            store::products,
            make_product({.name = "сыр", .price = 5, .quantity = 10, .pizzeria = 1}));  // 0
        store::append(
            store::products,
            make_product({.name = "тесто", .price = 7, .quantity = -2, .pizzeria = 2}));  // 1
        store::append(
            store::products,
            make_product({.name = "томаты", .price = 11, .quantity = 0, .pizzeria = 1}));  // 2
        // The negative price here, like the negative quantity above, checks that signs survive in
        // the list lines and in the sum.
        store::append(
            store::products,
            make_product({.name = "соль", .price = -3, .quantity = 1, .pizzeria = 0}));  // 3
    }

    // Shows the editor, picks "pizza" and the pizzeria `number` (0: a typed
    // name, which is none).
    void show_with_pizzeria(std::int32_t number) {
        // Show comes first because it fills the combo boxes; before it there is no item to choose.
        tovarF->Show();
        choose(tovarF->typeCB, 0);
        list_pizzeria(number);
    }
    void list_pizzeria(std::int32_t number) {
        if (number == 0) {
            type_into(tovarF->pizzeriaCB, "нет такой");
        } else {
            // Items count from 0 and pizzeria numbers from 1, so number 2 is item 1.
            choose(tovarF->pizzeriaCB, number - 1);
        }
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(TovarAccess::pizzeria(*tovarF), number);
    }
    // The argument is a line of the list as it stands now, not a product position. With pizzeria 1
    // listed, pick(1) chooses product 2.
    void pick(int line) {
        tovarF->addLB->SetItemIndex(line);
        tovarF->addBClick(nullptr);
    }
    // The line here is also the index in the choice, since the selected list shows the chosen
    // products in the order they were picked.
    void remove(int line) {
        tovarF->selectedLB->SetItemIndex(line);
        tovarF->delBClick(nullptr);
    }
};

// ---------------------------------------------------------------------------
// The window

TEST_F(TovarTest, WindowHasItsControlsTextsAndParents) {
    TtovarF& f = *tovarF;
    EXPECT_EQ(f.Name(), "tovarF");
    EXPECT_EQ(f.Caption(), "добавление товара");
    // Holds only before a Show, so this test must not open the window first.
    EXPECT_FALSE(f.Visible());

    struct Edit {
        ui::TLabeledEdit* edit;
        const char* name;
        const char* label;
        const char* text;
    } edits[] = {
        {f.nameLE, "nameLE", "название", "нет"},
        {f.manyyLE, "manyyLE", "наценка", "0"},
        {f.manyLE, "manyLE", "цена", "0"},
        {f.timeLE, "timeLE", "время на приготовление(минут)", "0"},
        {f.short_nameLE, "short_nameLE", "скороченное имя (8 символов)", "нет"},
    };
    for (const Edit& e : edits) {
        EXPECT_EQ(e.edit->Name(), e.name);
        EXPECT_EQ(e.edit->LabelCaption(), e.label) << e.name;
        EXPECT_EQ(e.edit->Text(), e.text) << e.name;
        EXPECT_EQ(e.edit->Parent(), &f) << e.name;
        EXPECT_FALSE(e.edit->ReadOnly()) << e.name;
    }
    EXPECT_EQ(f.saveB->Caption(), "ок");
    EXPECT_EQ(f.addB->Caption(), "выбрать");
    EXPECT_EQ(f.delB->Caption(), "удалить");
    EXPECT_EQ(f.GroupBox1->Caption(), "выберите нужные продукты");
    EXPECT_EQ(f.GroupBox2->Caption(), "выбранные продукты");
    EXPECT_EQ(f.typeCB->Text(), "тип продукта");
    EXPECT_EQ(f.pizzeriaCB->Text(), "пиццерия, где будет товар");
    EXPECT_EQ(f.addLB->Parent(), f.GroupBox1);
    EXPECT_EQ(f.addB->Parent(), f.GroupBox1);
    EXPECT_EQ(f.selectedLB->Parent(), f.GroupBox2);
    EXPECT_EQ(f.delB->Parent(), f.GroupBox2);
    EXPECT_EQ(f.saveB->Parent(), &f);
    // The list box sits inside GroupBox2, so the form's search has to reach the children of its
    // children.
    EXPECT_EQ(f.FindControl("selectedLB"), f.selectedLB);
}

TEST_F(TovarTest, ControlsStandAtTheirBoundsInTabOrder) {
    TtovarF& f = *tovarF;
    EXPECT_EQ(f.Widget()->pos(), QPoint(896, 177));
    // Controls inside a group box are placed relative to it: addLB stands at (8, 16) although
    // GroupBox1 itself starts at (8, 120).
    const testing_support::Bounds places[] = {
        {"nameLE", {16, 24, 177, 21}},     {"pizzeriaCB", {16, 96, 177, 21}},
        {"manyyLE", {216, 64, 185, 21}},   {"saveB", {336, 368, 75, 25}},
        {"GroupBox1", {8, 120, 193, 225}}, {"addLB", {8, 16, 177, 161}},
        {"addB", {96, 192, 91, 25}},       {"GroupBox2", {216, 120, 193, 225}},
        {"selectedLB", {8, 16, 177, 161}}, {"delB", {104, 192, 75, 25}},
        {"typeCB", {16, 64, 177, 21}},     {"manyLE", {192, 368, 121, 21}},
        {"timeLE", {216, 96, 185, 21}},    {"short_nameLE", {216, 24, 185, 21}},
    };
    EXPECT_TRUE(layout_matches(f, places));

    // The focus chain from nameLE, group boxes' children in the place of
    // their box.
    const std::vector<std::string> order = {"nameLE", "pizzeriaCB", "manyyLE",    "saveB",
                                            "addLB",  "addB",       "selectedLB", "delB",
                                            "typeCB", "manyLE",     "timeLE",     "short_nameLE"};
    EXPECT_EQ(focus_order(f, order), order);
}

TEST_F(TovarTest, ANewEditorAndAResetOneHaveNoChoice) {
    // Collects everything the editor remembers about the choice, so that one comparison covers it
    // and a value left over from before cannot go unnoticed.
    struct State {
        std::int32_t type, pizzeria, count;
        std::vector<std::int32_t> chosen, map;
        bool operator==(const State&) const = default;
    };
    const auto state_of = [](const TtovarF& f) {
        return State{TovarAccess::type(f), TovarAccess::pizzeria(f), TovarAccess::count(f),
                     TovarAccess::products(f), TovarAccess::product_map(f)};
    };
    // Type and pizzeria are -1 while nothing was ever chosen. That differs from 0, which a typed
    // text leaves and which "ок" accepts.
    const State none{-1, -1, 0, {-1, -1, -1, -1, -1}, {}};

    // A second editor beside tovarF, which shows what the constructor alone sets up.
    const TtovarF fresh;
    EXPECT_TRUE(state_of(fresh) == none);

    show_with_pizzeria(1);
    pick(0);
    pick(1);
    // Makes sure there is something to reset; otherwise the comparison after reset_choice() would
    // prove nothing.
    ASSERT_FALSE(state_of(*tovarF) == none);
    tovarF->reset_choice();
    EXPECT_TRUE(state_of(*tovarF) == none);
}

// ---------------------------------------------------------------------------
// Showing and the lists

TEST_F(TovarTest, ShowListsEveryProductAndFillsTheCombosWithoutAChange) {
    tovarF->Show();
    EXPECT_TRUE(tovarF->Visible());
    EXPECT_EQ(lines_of(tovarF->addLB->Items()),
              (std::vector<std::string>{"сыр цена:5 кол-во:10", "тесто цена:7 кол-во:-2",
                                        "томаты цена:11 кол-во:0", "соль цена:-3 кол-во:1"}));
    // Entry i of the map is the position of the product on line i of addLB. With every product
    // listed, line and position are the same.
    EXPECT_EQ(TovarAccess::product_map(*tovarF), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(lines_of(tovarF->pizzeriaCB->Items()),
              (std::vector<std::string>{"Север", "Юг", "Запад"}));
    EXPECT_EQ(lines_of(tovarF->typeCB->Items()), (std::vector<std::string>{"pizza", "доп. блюда"}));
    // Filling keeps the prompts, makes no item current and is no change.
    EXPECT_EQ(tovarF->typeCB->Text(), "тип продукта");
    EXPECT_EQ(tovarF->pizzeriaCB->Text(), "пиццерия, где будет товар");
    EXPECT_EQ(tovarF->typeCB->ItemIndex(), -1);
    EXPECT_EQ(tovarF->pizzeriaCB->ItemIndex(), -1);
    // A change handler would have left 0 or more, so -1 shows that filling the combo boxes ran
    // none.
    EXPECT_EQ(TovarAccess::type(*tovarF), -1);
    EXPECT_EQ(TovarAccess::pizzeria(*tovarF), -1);
}

TEST_F(TovarTest, PickBeforeAnyPizzeriaIsRefusedWithoutRecomputingThePrice) {
    tovarF->Show();
    // A recomputation would put 40 into the price, so the "0" checked at the end shows that none
    // took place.
    tovarF->manyyLE->SetText("40");
    pick(0);
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: выберите пиццерию"}));
    EXPECT_EQ(TovarAccess::count(*tovarF), 0);
    EXPECT_EQ(tovarF->selectedLB->Items().Count(), 0);
    EXPECT_EQ(tovarF->manyLE->Text(), "0");
}

TEST_F(TovarTest, TypedTextsChooseNoItem) {
    tovarF->Show();
    type_into(tovarF->typeCB, "pizza");  // even a text equal to an item
    // The value kept is the item index plus one: item 0 gives 1, and a typed text, having no item,
    // gives 0.
    EXPECT_EQ(TovarAccess::type(*tovarF), 0);
    type_into(tovarF->pizzeriaCB, "Юг");
    EXPECT_EQ(TovarAccess::pizzeria(*tovarF), 0);
    // The products of no pizzeria.
    EXPECT_EQ(lines_of(tovarF->addLB->Items()),
              (std::vector<std::string>{"соль цена:-3 кол-во:1"}));
    EXPECT_EQ(TovarAccess::product_map(*tovarF), (std::vector<std::int32_t>{3}));
}

TEST_F(TovarTest, PizzeriaChangeListsItsProductsAndKeepsTheChosenOnes) {
    show_with_pizzeria(1);
    EXPECT_EQ(TovarAccess::product_map(*tovarF), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(lines_of(tovarF->addLB->Items()),
              (std::vector<std::string>{"сыр цена:5 кол-во:10", "томаты цена:11 кол-во:0"}));
    pick(1);
    list_pizzeria(2);
    EXPECT_EQ(TovarAccess::product_map(*tovarF), (std::vector<std::int32_t>{1}));
    pick(0);
    // The choice holds table positions, not lines, and therefore survives a change of the list.
    // The order is that of the picks, not that of the table.
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{2, 1, -1, -1, -1}));
    EXPECT_EQ(lines_of(tovarF->selectedLB->Items()),
              (std::vector<std::string>{"томаты цена:11 кол-во:0", "тесто цена:7 кол-во:-2"}));
    // A pizzeria with no products empties the list; nothing chosen goes.
    list_pizzeria(3);
    EXPECT_EQ(tovarF->addLB->Items().Count(), 0);
    EXPECT_TRUE(TovarAccess::product_map(*tovarF).empty());
    EXPECT_EQ(TovarAccess::count(*tovarF), 2);
}

TEST_F(TovarTest, LaterShowListsAllProductsAgainAndKeepsTheChoice) {
    show_with_pizzeria(2);
    tovarF->nameLE->SetText("Маргарита");
    tovarF->manyyLE->SetText("100");
    pick(0);  // тесто
    tovarF->Close();

    tovarF->Show();
    // The pizzeria held is still 2, yet the list is the full one. The two agree again only after
    // the next change of the pizzeria.
    EXPECT_EQ(TovarAccess::product_map(*tovarF), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(TovarAccess::pizzeria(*tovarF), 2);
    EXPECT_EQ(tovarF->nameLE->Text(), "Маргарита");
    EXPECT_EQ(tovarF->manyLE->Text(), "107");
    // The combos show the last choice, with no item current.
    EXPECT_EQ(tovarF->pizzeriaCB->Text(), "Юг");
    EXPECT_EQ(tovarF->typeCB->Text(), "pizza");
    EXPECT_EQ(tovarF->pizzeriaCB->ItemIndex(), -1);
    EXPECT_EQ(TovarAccess::type(*tovarF), 1);
    // Accepted at once: the pizzeria chosen before still holds.
    pick(2);
    EXPECT_TRUE(sink().take().empty());
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{1, 2, -1, -1, -1}));
    EXPECT_EQ(tovarF->manyLE->Text(), "118");
}

// ---------------------------------------------------------------------------
// Choosing, removing and the price

TEST_F(TovarTest, PriceIsTheMarkupPlusTheChosenPrices) {
    show_with_pizzeria(1);
    tovarF->manyyLE->SetText("10");
    pick(0);  // 5
    EXPECT_EQ(tovarF->manyLE->Text(), "15");
    list_pizzeria(2);
    pick(0);  // 7
    EXPECT_EQ(tovarF->manyLE->Text(), "22");
    // The same product again counts again.
    pick(0);
    EXPECT_EQ(lines_of(tovarF->selectedLB->Items()),
              (std::vector<std::string>{"сыр цена:5 кол-во:10", "тесто цена:7 кол-во:-2",
                                        "тесто цена:7 кол-во:-2"}));
    EXPECT_EQ(tovarF->manyLE->Text(), "29");
    // Editing the markup alone changes nothing; a click without a line
    // recomputes with the new markup and the current prices.
    tovarF->manyyLE->SetText("-30");
    EXPECT_EQ(tovarF->manyLE->Text(), "29");
    // Changes the table behind the editor, to show that a price is read at each recomputation and
    // not remembered from the pick.
    store::products.edit_record(1).price = 1;
    tovarF->addLB->SetItemIndex(-1);
    tovarF->addBClick(nullptr);
    EXPECT_EQ(TovarAccess::count(*tovarF), 3);
    // -30 + 5 + 1 + 1: тесто is chosen twice, so its new price counts twice.
    EXPECT_EQ(tovarF->manyLE->Text(), "-23");
}

TEST_F(TovarTest, SixthPickChangesNothingButThePrice) {
    show_with_pizzeria(1);
    for (int i = 0; i < 5; ++i) pick(i % 2);
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{0, 2, 0, 2, 0}));
    EXPECT_EQ(tovarF->manyLE->Text(), "37");
    const auto lines = lines_of(tovarF->selectedLB->Items());
    tovarF->manyyLE->SetText("3");
    pick(1);
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{0, 2, 0, 2, 0}));
    EXPECT_EQ(TovarAccess::count(*tovarF), 5);
    EXPECT_EQ(lines_of(tovarF->selectedLB->Items()), lines);
    // The sixth pick finds no free slot, but the price is computed all the same: 3 + 37.
    EXPECT_EQ(tovarF->manyLE->Text(), "40");
}

TEST_F(TovarTest, RemovingTheMiddleOfThreeKeepsFirstAndThird) {
    show_with_pizzeria(1);
    tovarF->manyyLE->SetText("1");
    pick(0);  // сыр 5
    list_pizzeria(2);
    pick(0);  // тесто 7
    list_pizzeria(1);
    pick(1);  // томаты 11
    remove(1);
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{0, 2, -1, -1, -1}));
    EXPECT_EQ(TovarAccess::count(*tovarF), 2);
    EXPECT_EQ(lines_of(tovarF->selectedLB->Items()),
              (std::vector<std::string>{"сыр цена:5 кол-во:10", "томаты цена:11 кол-во:0"}));
    // The markup 1 plus 5 and 11.
    EXPECT_EQ(tovarF->manyLE->Text(), "17");
    // The removed line took the selection with it: a second press removes
    // nothing, only the price is recomputed.
    EXPECT_EQ(tovarF->selectedLB->ItemIndex(), -1);
    tovarF->manyyLE->SetText("0");
    tovarF->delBClick(nullptr);
    EXPECT_EQ(TovarAccess::count(*tovarF), 2);
    EXPECT_EQ(tovarF->manyLE->Text(), "16");
    remove(0);
    remove(0);
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(tovarF->manyLE->Text(), "0");
}

TEST_F(TovarTest, PriceWrapsAround) {
    store::products.edit_record(0).price = int_max;
    store::products.edit_record(2).price = 2;
    show_with_pizzeria(1);
    pick(0);
    pick(1);
    // int_max + 1 is int_min, so adding 2 gives int_min + 1: the sum is kept to 32 bits.
    EXPECT_EQ(tovarF->manyLE->Text(), std::to_string(int_min + 1));
    tovarF->manyyLE->SetText(std::to_string(int_min));
    pick(1);
    // int_min + int_max is -1, and the two chosen prices of 2 bring it to 3. The sum leaves the
    // range on the way and comes back.
    EXPECT_EQ(tovarF->manyLE->Text(), std::to_string(3));
}

TEST_F(TovarTest, MarkupThatIsNoNumberKeepsTheChoiceAndTheOldPrice) {
    show_with_pizzeria(1);
    pick(0);
    tovarF->manyyLE->SetText("десять");
    tovarF->addLB->SetItemIndex(1);
    // The product is already in the choice and in the list when the markup is read, so the
    // exception stops only the price, which stays at 5.
    EXPECT_THROW(tovarF->addBClick(nullptr), ui::EConvertError);
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{0, 2, -1, -1, -1}));
    EXPECT_EQ(tovarF->selectedLB->Items().Count(), 2);
    EXPECT_EQ(tovarF->manyLE->Text(), "5");
    tovarF->selectedLB->SetItemIndex(0);
    // Removing follows the same order: the slot and its line go first, and then the bad markup
    // throws.
    EXPECT_THROW(tovarF->delBClick(nullptr), ui::EConvertError);
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{2, -1, -1, -1, -1}));
    EXPECT_EQ(tovarF->manyLE->Text(), "5");
}

// ---------------------------------------------------------------------------
// "ок"

TEST_F(TovarTest, SaveAppendsTheRecordByteForByteAndHides) {
    show_with_pizzeria(1);
    choose(tovarF->typeCB, 1);
    EXPECT_EQ(TovarAccess::type(*tovarF), 2);
    tovarF->nameLE->SetText("Четыре сыра");
    tovarF->short_nameLE->SetText("4сыра");
    // The leading blank and the minus sign are accepted, and the record gets -15.
    tovarF->timeLE->SetText(" -15");
    pick(1);
    pick(0);
    pick(1);
    // "ок" takes the price from the field as it stands and does not recompute it. After this line
    // no further pick or removal may follow, since either would overwrite the 250.
    tovarF->manyLE->SetText("+250");  // typed over the computed price
    tovarF->saveBClick(nullptr);
    EXPECT_FALSE(tovarF->Visible());
    ASSERT_EQ(store::tovar_count(), 1u);

    auto want = store::zeroed<store::tovar>();
    want.type = 2;
    // The expected bytes are written out, one per letter, so that the conversion from the window's
    // text is checked against something independent of it.
    codec::set_text(want.name, "\xD7\xE5\xF2\xFB\xF0\xE5 \xF1\xFB\xF0\xE0");
    codec::set_text(want.short_name, "4\xF1\xFB\xF0\xE0");
    want.price = 250;
    want.pizzeria = 1;
    want.time = -15;
    const std::int32_t positions[] = {2, 0, 2, -1, -1};
    std::memcpy(want.products, positions, sizeof positions);
    // The whole record is compared, so the unused ends of both names must be zero as well.
    EXPECT_EQ(std::memcmp(&store::tovars[0], &want, sizeof want), 0);

    // Nothing is reset: "ок" again appends the same record.
    EXPECT_EQ(TovarAccess::count(*tovarF), 3);
    EXPECT_EQ(tovarF->nameLE->Text(), "Четыре сыра");
    // Show leaves the typed price and the other fields as they are, which is why the second record
    // can equal the first.
    tovarF->Show();
    tovarF->saveBClick(nullptr);
    ASSERT_EQ(store::tovar_count(), 2u);
    EXPECT_EQ(std::memcmp(&store::tovars[1], &want, sizeof want), 0);
}

TEST_F(TovarTest, SaveStoresTypeZeroPizzeriaZeroAndNoProducts) {
    tovarF->Show();
    // Only -1 counts as not chosen. A type or pizzeria of 0 passes the checks and is stored as 0.
    TovarAccess::set_type(*tovarF, 0);
    TovarAccess::set_pizzeria(*tovarF, 0);
    tovarF->nameLE->SetText("");
    tovarF->saveBClick(nullptr);
    ASSERT_EQ(store::tovar_count(), 1u);
    const store::tovar& t = store::tovars[0];
    EXPECT_EQ(t.type, 0);
    EXPECT_EQ(t.pizzeria, 0);
    EXPECT_EQ(codec::text_of(t.name), "");
    // The short name was not touched, so the starting text of its field is stored like any other.
    EXPECT_EQ(codec::text_of(t.short_name), "\xED\xE5\xF2");  // нет
    for (std::int32_t s : t.products) EXPECT_EQ(s, -1);
}

TEST_F(TovarTest, LongNamesAreCutToTheirFields) {
    show_with_pizzeria(1);
    // 70 letters against a field that keeps 63 and a closing zero, so seven are cut off.
    std::string name;
    for (int i = 0; i < 70; ++i) name += "я";  // one byte each in the record
    tovarF->nameLE->SetText(name);
    tovarF->short_nameLE->SetText("Пепперони+");  // 10, the most kept
    tovarF->saveBClick(nullptr);
    // Eleven characters, one more than fit, so the second record ends up with the same short name
    // as the first.
    tovarF->short_nameLE->SetText("Пепперони++");
    tovarF->saveBClick(nullptr);
    ASSERT_EQ(store::tovar_count(), 2u);
    // The letter я is the byte FF in this encoding, so 63 of them are expected.
    EXPECT_EQ(codec::text_of(store::tovars[0].name), std::string(63, '\xFF'));
    EXPECT_EQ(store::tovars[0].name[63], 0);
    EXPECT_EQ(codec::utf8_of(store::tovars[0].short_name), "Пепперони+");
    EXPECT_EQ(codec::utf8_of(store::tovars[1].short_name), "Пепперони+");
    EXPECT_EQ(store::tovars[1].short_name[10], 0);
}

TEST_F(TovarTest, SaveRefusesWhatIsMissingOrNoNumber) {
    tovarF->Show();
    tovarF->saveBClick(nullptr);
    // One click gives one message. The type is checked before the pizzeria, so that both being
    // absent brings up only the first.
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: вы не выбрали тип товара"}));
    TovarAccess::set_type(*tovarF, 1);
    tovarF->saveBClick(nullptr);
    EXPECT_EQ(sink().take(), (std::vector<std::string>{"message: вы не выбрали пиццерию"}));
    TovarAccess::set_pizzeria(*tovarF, 2);

    // Type and pizzeria are set by now, so each case reaches the numbers. The last price is one
    // more than the largest 32-bit value.
    struct Case {
        const char* price;
        const char* time;
    } cases[] = {{"12a", "5"}, {"12", "five"}, {"", "5"}, {"12", ""}, {"2147483648", "1"}};
    for (const Case& c : cases) {
        tovarF->manyLE->SetText(c.price);
        tovarF->timeLE->SetText(c.time);
        EXPECT_THROW(tovarF->saveBClick(nullptr), ui::EConvertError) << c.price << " " << c.time;
        // The numbers are converted before anything is appended or hidden, so an exception leaves
        // the table and the window as they were.
        EXPECT_EQ(store::tovar_count(), 0u);
        EXPECT_TRUE(tovarF->Visible());
    }
    EXPECT_TRUE(sink().take().empty());
}

// ---------------------------------------------------------------------------
// Products deleted or loaded anew while the editor is open

TEST_F(TovarTest, ProductRemovalIsFollowed) {
    show_with_pizzeria(1);
    pick(0);  // сыр, 0
    pick(1);  // томаты, 2
    // No pizzeria means that соль is the only line, so pick(0) takes product 3 and the choice is
    // {0, 2, 3}.
    list_pizzeria(0);
    pick(0);  // соль, 3
    tovarF->Close();
    tovarF->Show();  // addLB lists 0..3 again
    // The removal reaches both things the editor holds: the choice and the map behind the lines of
    // addLB.
    ASSERT_TRUE(store::remove_product(2));
    // томаты leaves the choice with its line; соль is now at 2.
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{0, 2, -1, -1, -1}));
    EXPECT_EQ(lines_of(tovarF->selectedLB->Items()),
              (std::vector<std::string>{"сыр цена:5 кол-во:10", "соль цена:-3 кол-во:1"}));
    // The list keeps its four lines, so the map must keep four entries. The removed product's
    // entry becomes -1 and the later one moves from 3 to 2.
    EXPECT_EQ(TovarAccess::product_map(*tovarF), (std::vector<std::int32_t>{0, 1, -1, 2}));
    // The line that showed томаты chooses nothing; the one of соль still
    // chooses соль.
    pick(2);
    EXPECT_EQ(TovarAccess::count(*tovarF), 2);
    // The pick added nothing but still recomputed the price: 0 + 5 - 3.
    EXPECT_EQ(tovarF->manyLE->Text(), "2");
    pick(3);
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{0, 2, 2, -1, -1}));
    tovarF->saveBClick(nullptr);
    ASSERT_EQ(store::tovar_count(), 1u);
    const std::int32_t want[] = {0, 2, 2, -1, -1};
    EXPECT_EQ(std::memcmp(store::tovars[0].products, want, sizeof want), 0);
}

TEST_F(TovarTest, PizzeriaRemovalIsFollowed) {
    show_with_pizzeria(3);  // Запад
    // Removes position 0, which is number 1, so the number held goes from 3 to 2.
    ASSERT_TRUE(store::remove_pizzeria(0));
    // Запад is now pizzeria 2, and the combo lost Север's item.
    EXPECT_EQ(TovarAccess::pizzeria(*tovarF), 2);
    EXPECT_EQ(lines_of(tovarF->pizzeriaCB->Items()), (std::vector<std::string>{"Юг", "Запад"}));
    ASSERT_TRUE(store::remove_pizzeria(1));
    // Position 1 is number 2, the one held. It becomes 0 and not -1, so the "ок" that follows is
    // accepted.
    EXPECT_EQ(TovarAccess::pizzeria(*tovarF), 0);  // the chosen pizzeria itself is gone
    tovarF->saveBClick(nullptr);
    ASSERT_EQ(store::tovar_count(), 1u);
    EXPECT_EQ(store::tovars[0].pizzeria, 0);
}

TEST_F(TovarTest, PositionsPastTheEndAreDroppedFromTheChoice) {
    show_with_pizzeria(1);
    pick(1);  // томаты, 2
    pick(0);  // сыр, 0
    list_pizzeria(0);
    pick(0);  // соль, 3
    // The table is loaded anew, shorter: positions 2 and 3 name nothing.
    store::replace_records(store::products, std::span(store::products.data(), 2));
    tovarF->manyyLE->SetText("1");
    tovarF->addLB->SetItemIndex(0);  // соль's line, past the end now
    tovarF->addBClick(nullptr);
    // Positions 2 and 3 left the choice although no removal was reported for them: the click
    // checks the choice against the current table. Position 0 moves from the second slot to the
    // first.
    EXPECT_EQ(chosen(), (std::vector<std::int32_t>{0, -1, -1, -1, -1}));
    EXPECT_EQ(lines_of(tovarF->selectedLB->Items()),
              (std::vector<std::string>{"сыр цена:5 кол-во:10"}));
    // The markup 1 plus 5 for сыр. The dropped products no longer count.
    EXPECT_EQ(tovarF->manyLE->Text(), "6");

    // The same at "ок" and "удалить", with nothing clicked first.
    list_pizzeria(2);
    // The choice is {0, 1} now, and the shorter table that follows takes position 1 away again.
    pick(0);  // тесто, 1
    store::replace_records(store::products, std::span(store::products.data(), 1));
    tovarF->selectedLB->SetItemIndex(1);  // тесто: dropped, with the selection
    tovarF->saveBClick(nullptr);
    ASSERT_EQ(store::tovar_count(), 1u);
    const std::int32_t want[] = {0, -1, -1, -1, -1};
    EXPECT_EQ(std::memcmp(store::tovars[0].products, want, sizeof want), 0);
    EXPECT_EQ(lines_of(tovarF->selectedLB->Items()),
              (std::vector<std::string>{"сыр цена:5 кол-во:10"}));
    EXPECT_EQ(tovarF->selectedLB->ItemIndex(), -1);
    store::remove_where(store::products, [](const store::product&) { return true; });
    tovarF->selectedLB->SetItemIndex(-1);
    // Nothing is selected, so the button itself removes no line. Position 0 goes because the table
    // is empty, and the price falls back to the markup alone.
    tovarF->delBClick(nullptr);
    EXPECT_EQ(TovarAccess::count(*tovarF), 0);
    EXPECT_EQ(tovarF->selectedLB->Items().Count(), 0);
    EXPECT_EQ(tovarF->manyLE->Text(), "1");
}

}  // namespace
