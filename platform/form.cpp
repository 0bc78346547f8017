// Top-level windows: their frame, font and colours, showing and closing.
#include "platform/form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/application.h"
#include "platform/placement_p.h"
#include "platform/qt_util.h"
#include "platform/style_p.h"

namespace ui {

namespace {

// The designer gives a window's outer size, frame and title bar included;
// Qt places the client area. These are the frame of a sizeable window at
// 96 pixels per inch: 4 pixels at the sides and the bottom, and a 23-pixel
// title bar above the top border.
constexpr int frame_side = 4;
constexpr int frame_top = 4 + 23;

// Brings a window to the front. Platforms without window stacking (offscreen)
// only warn about raise(), so it is left to the others.
void bring_to_front(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
    window->activateWindow();
}

}  // namespace

class TForm::Window : public QWidget {
public:
    explicit Window(TForm* form) : form_(form) {}

protected:
    // The close button of the title bar does what Close does.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        TForm* form = form_;
        Application->Dispatch([form] { form->Close(); });
    }
    // The anchored controls have followed already (their watcher sees the
    // resize first).
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (form_->OnResize) {
            TForm* form = form_;
            Application->Dispatch([form] { form->OnResize(form); });
        }
    }

private:
    TForm* form_;
};

TForm::TForm(std::string name, const TFormStyle& style)
    : TWinControl(std::move(name), new Window(this)) {
    window_ = static_cast<Window*>(Widget());
    window_->setWindowTitle(to_qstring(style.caption));
    window_->setFont(form_font(style.font_height));
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, button_face);
    palette.setColor(QPalette::Button, button_face);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    window_->resize(std::max(1, style.bounds.width - 2 * frame_side),
                    std::max(1, style.bounds.height - frame_top - frame_side));
    window_->move(style.bounds.left, style.bounds.top);
}

TForm::~TForm() = default;

std::string TForm::Caption() const { return to_utf8(window_->windowTitle()); }

void TForm::Show() {
    ApplyTabOrder();
    if (window_->isVisible()) {
        bring_to_front(window_);
        return;
    }
    // The window can be made no smaller than it takes for every control to
    // be reached.
    apply_smallest_size();
    // Where the window was designed to stand, or where it was left, and its
    // size then.
    const QPoint wanted = window_->pos();
    const QSize wanted_size = window_->size();
    fit_on_screen(wanted, wanted_size);
    window_->show();
    // Now the window system may have given the window its real frame, which
    // may be smaller or larger than the designer's.
    fit_on_screen(wanted, wanted_size);
    bring_to_front(window_);
    if (OnShow) OnShow(this);
}

void TForm::fit_on_screen(QPoint wanted, QSize wanted_size) {
    // Before the window system has framed the window its frame is not known:
    // the frame it was designed with stands in.
    QSize frame = window_->frameGeometry().size() - window_->size();
    if (window_->frameGeometry() == window_->geometry()) {
        frame = QSize(2 * frame_side, frame_top + frame_side);
    }
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(screen->availableGeometry());
    }
    const QRect place =
        fitted_frame(QRect(wanted, wanted_size + frame), window_->minimumSize() + frame, screens);
    const QSize client = place.size() - frame;
    if (client != window_->size()) window_->resize(client);
    if (place.topLeft() != window_->pos()) window_->move(place.topLeft());
}

void TForm::apply_smallest_size() {
    const TSize controls = SmallestClientSize();
    window_->setMinimumSize(std::max({1, least_client_.width, controls.width}),
                            std::max({1, least_client_.height, controls.height}));
}

void TForm::SetConstraints(int min_width, int min_height) {
    least_client_ = TSize{min_width - 2 * frame_side, min_height - frame_top - frame_side};
    apply_smallest_size();
}

void TForm::SetShortcut(const std::string& keys, TNotifyEvent handler) {
    auto* shortcut = new QShortcut(QKeySequence(to_qstring(keys)), window_);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, shortcut,
                     [this, handler = std::move(handler)] {
                         if (handler) Application->Dispatch([&] { handler(this); });
                     });
}

void TForm::Close() {
    const bool main = Application->MainForm() == this;
    TCloseAction action = main ? TCloseAction::caFree : TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    if (main) {
        Application->Terminate();
    } else {
        window_->hide();
    }
}

bool TForm::Visible() const { return window_->isVisible(); }

TControl* TForm::FindControl(const std::string& name) const {
    std::function<TControl*(const TWinControl*)> find = [&](const TWinControl* w) -> TControl* {
        for (TControl* c : w->Controls()) {
            if (c->Name() == name) return c;
            if (const auto* box = dynamic_cast<const TWinControl*>(c)) {
                if (TControl* found = find(box)) return found;
            }
        }
        return nullptr;
    };
    return find(this);
}

}  // namespace ui
