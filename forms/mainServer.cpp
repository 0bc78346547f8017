// The main window on a shop kept on a server: the ids of the shown rows, the
// status line of other desks' changes, reconnecting, and F5 catching up.
#include <cstddef>

#include "forms/mainUnit.h"
#include "forms/serverLink.h"
#include "store/tables.h"

// The grid is a snapshot of its filling: the ids are taken then, so that a
// row names the record it shows even after other desks' changes have moved
// the positions.
void TmainF::note_shown(store::TableId table) {
    shown_table_ = table;
    unseen_shown_ = 0;
    shown_ids_.clear();
    server::Desk* desk = server_link::desk();
    if (!desk) return;
    std::uint32_t count = 0;
    store::for_each_table([&](const auto& t) {
        if (t.id() == table) count = t.count();
    });
    shown_ids_.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        shown_ids_[k] = desk->id_of(table, static_cast<std::int32_t>(k));
    }
}

std::int64_t TmainF::shown_id(int row) const {
    if (row < 1 || static_cast<std::size_t>(row) > shown_ids_.size()) return 0;
    return shown_ids_[static_cast<std::size_t>(row - 1)];
}

void TmainF::catch_up_and_show() {
    const bool reached = server_link::catch_up();
    // The shown table is now the server's: what the status line said of
    // other desks' changes is no longer so.
    if (reached && statusL->Caption().rfind(server_link::unseen_prefix, 0) == 0) {
        statusL->SetCaption("");
    }
    show_selected();
}

// A few times a second. While connected: how many entries of other desks
// have changed the shown table since it was filled. Without a connection: a
// new one tried every two seconds, which catches up by itself.
void TmainF::watch_server() {
    server::Desk* desk = server_link::desk();
    if (!desk) return;
    if (!desk->connected()) {
        if (!offline_told_) {
            offline_told_ = true;
            statusL->SetCaption("нет связи с сервером, переподключение…");
        }
        if (reconnect_wait_ > 0) {
            --reconnect_wait_;
            return;
        }
        reconnect_wait_ = 8;
        if (!desk->reconnect()) return;
        offline_told_ = false;
        statusL->SetCaption(server_link::reconnected_text);
        unseen_shown_ = 0;
        return;
    }
    offline_told_ = false;
    if (report_shown) return;
    const std::vector<int> unseen = desk->unseen_changes();
    const auto t = static_cast<std::size_t>(shown_table_);
    const int n = t < unseen.size() ? unseen[t] : 0;
    if (n == unseen_shown_) return;
    unseen_shown_ = n;
    if (n > 0) statusL->SetCaption(server_link::unseen_text(n));
}
