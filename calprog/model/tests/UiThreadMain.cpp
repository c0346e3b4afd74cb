// The model tests' main: names the main thread as the UI thread before any test runs, so debug
// builds catch a model entry point reached from another thread.
#include "calprog/model/Views.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qyr::model::SetUiThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
