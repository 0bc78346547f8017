// Top-level windows: their frame, font and colours, showing and closing.
#include "platform/form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "platform/application.h"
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
    window_->show();
    bring_to_front(window_);
    if (OnShow) OnShow(this);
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
