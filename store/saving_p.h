// What the table store tells the operator about a save, shared by the
// whole-table saves and the commits. Private to the store.
#pragma once

#include <cerrno>
#include <string>

#include "store/file_io.h"
#include "store/tables.h"

namespace store {
namespace saving {

// A short reason for a failed write, where the error says something the
// operator can act on.
inline std::string write_reason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return " (нет места на диске)";
        case EFBIG:
            return " (превышен допустимый размер файла)";
        case EIO:
            return " (сбой диска)";
        case EROFS:
            return " (диск только для чтения)";
        default:
            return "";
    }
}

// The message for a save that did not happen, or "" for a save that did.
template <class R>
std::string save_failure(const Table<R>& table, const IoResult& r) {
    if (r) return {};
    if (r.status == IoStatus::open_failed || r.status == IoStatus::refused) {
        return table.save_message();
    }
    return std::string("ошибка записи ") + table.file_name() + write_reason(r.error) +
           ", файл на диске не изменён";
}

template <class R>
std::string unread_refusal(const Table<R>& table) {
    return std::string(table.file_name()) +
           " не сохранён: файл не был загружен, на диске он остался прежним";
}

template <class R>
int report_save(const Table<R>& table, const IoResult& r) {
    if (r) return 1;
    show_message(save_failure(table, r));
    return -1;
}

}  // namespace saving
}  // namespace store
