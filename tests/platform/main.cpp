// One QApplication for all widget-layer tests, on the offscreen platform.
#include <cstdlib>

#include "tests/platform/support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::SetMessageSink(&layer_test::sink());
    ui::Application->Initialize(argc, argv);
    const int result = RUN_ALL_TESTS();
    ui::Application->Shutdown();
    ui::SetMessageSink(nullptr);
    return result;
}
