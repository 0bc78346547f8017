// The widget layer's own exception class.
#pragma once

#include <stdexcept>
#include <string>

namespace ui {

// Its message is what the error box shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

}  // namespace ui
