// What the views of the main window share, apart from the window's own
// declaration: the column tables and the texts of references that name no
// record.
#pragma once

#include <cstdint>
#include <string>

#include "store/records.h"

// One column of a view: its header text and its width in pixels.
struct GridColumn {
    const char* header;
    int width;
};

// What a view shows in place of a record that a stored reference does not
// name (a position past the end of its table after deletions): "none".
extern const char* const missing_reference_text;

// The name of the vehicle at a position of mashines, or "none".
std::string mashine_text(std::int32_t position);

// The products text of a goods record: "none", replaced by the name of the
// product in slot 0, then ", " and the name for each later slot in use; each
// slot not -1 is shown, a slot naming no product as "none".
std::string products_text(const store::tovar& goods);

// A date kept as YYYYMMDD, as DD.MM.YYYY; "" for 0 (none).
std::string date_text(std::int32_t yyyymmdd);
