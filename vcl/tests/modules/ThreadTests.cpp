// The module list and the packages belong to the main thread: LoadPackage and
// UnloadPackage from another are refused and change nothing.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"

namespace {

using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;

struct TOtherThread {
    std::string Message = "nothing was raised";
    unsigned long Thread = 0;
};

// Runs Body on a thread of its own: the message of the Exception it raised,
// and the number of the thread.
template <class F>
TOtherThread OnAnotherThread(F&& Body) {
    TOtherThread Result;
    std::thread([&] {
        Result.Thread = GetCurrentThreadId();
        try {
            Body();
        } catch (const EPackageError& E) {
            Result.Message = E.Message.c_str();
        } catch (...) {
            Result.Message = "something else than an EPackageError was raised";
        }
    }).join();
    return Result;
}

std::string Refusal(const std::string& Call, unsigned long Thread) {
    return Call + " called from thread " + std::to_string(Thread) + ", not from the main thread " +
           std::to_string(MainThreadID) + ": packages are loaded and unloaded on the main thread only";
}

TEST(OtherThreads, CannotLoadOrUnloadPackages) {
    EXPECT_EQ(GetCurrentThreadId(), MainThreadID);
    const HMODULE Good = LoadPackage("GoodPkg.bpl");
    auto* Count = reinterpret_cast<int (*)()>(GetProcAddress(Good, "@FixtureCount$qqrv"));
    ASSERT_NE(Count, nullptr);
    const int ModulesBefore = ModuleCount();

    const TOtherThread Load = OnAnotherThread([] { LoadPackage("TwinPkg.bpl"); });
    EXPECT_NE(Load.Thread, MainThreadID);
    EXPECT_EQ(Load.Message, Refusal("LoadPackage (TwinPkg.bpl)", Load.Thread));
    const TOtherThread Unload = OnAnotherThread([Good] { UnloadPackage(Good); });
    EXPECT_EQ(Unload.Message, Refusal("UnloadPackage (" + std::to_string(Good) + ")", Unload.Thread));

    EXPECT_EQ(ModuleCount(), ModulesBefore);
    EXPECT_EQ(MappedRegions("TwinPkg.bpl"), 0);
    EXPECT_EQ(Count(), -1);  // its units were not finalized
    UnloadPackage(Good);
    EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
}

}  // namespace
