// Unit tables and the counter of every unit's entries.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Sysutils.hpp"
#include "TestSupport.hpp"

namespace {

std::vector<std::string> Trace;
int FailingRow = -1;  // the row whose initialization raises, -1 for none
int FailingFinalization = -1;

template <int Row>
void Init() {
    Trace.push_back("init " + std::to_string(Row));
    if (Row == FailingRow) throw Sysutils::Exception(("row " + std::to_string(Row)).c_str());
}

template <int Row>
void Fini() {
    Trace.push_back("fini " + std::to_string(Row));
    if (Row == FailingFinalization) throw Sysutils::Exception(("finalization of row " + std::to_string(Row)).c_str());
}

const System::PackageUnitEntry Rows[] = {
    {&Init<0>, &Fini<0>}, {&Init<1>, &Fini<1>}, {nullptr, nullptr}, {&Init<3>, &Fini<3>}};
const System::PackageInfoTable Table = {4, Rows};

class UnitTable : public testing::Test {
protected:
    void SetUp() override {
        Trace.clear();
        FailingRow = FailingFinalization = -1;
    }
};

TEST_F(UnitTable, LoadRunsTheRowsInOrderAndUnloadInReverse) {
    System::PackageLoad(&Table);
    System::PackageUnload(&Table);
    EXPECT_EQ(Trace, (std::vector<std::string>{"init 0", "init 1", "init 3", "fini 3", "fini 1", "fini 0"}));
}

TEST_F(UnitTable, AFailedLoadFinalizesTheRowsThatRan) {
    FailingRow = 3;
    try {
        System::PackageLoad(&Table);
        ADD_FAILURE() << "the load succeeded";
    } catch (const Sysutils::Exception& E) {
        EXPECT_EQ(E.Message, "row 3");
    }
    EXPECT_EQ(Trace, (std::vector<std::string>{"init 0", "init 1", "init 3", "fini 1", "fini 0"}));
}

TEST_F(UnitTable, UnloadRunsEveryRowAndThenRaisesTheFirstFailure) {
    FailingFinalization = 1;
    try {
        System::PackageUnload(&Table);
        ADD_FAILURE() << "the unload succeeded";
    } catch (const Sysutils::Exception& E) {
        EXPECT_EQ(E.Message, "finalization of row 1");
    }
    EXPECT_EQ(Trace, (std::vector<std::string>{"fini 3", "fini 1", "fini 0"}));
}

TEST_F(UnitTable, NoTableIsNoWork) {
    System::PackageLoad(nullptr);
    System::PackageUnload(nullptr);
    const System::PackageInfoTable Empty = {0, nullptr};
    System::PackageLoad(&Empty);
    EXPECT_TRUE(Trace.empty());
}

// Each step: true for an initialization, false for a finalization; then
// whether it reported work, and the counter after it.
struct TStep {
    bool Initialize;
    bool Work;
    int After;
};

TEST(UnitCounter, WorksOnlyOnTheFirstInitializationAndTheLastFinalization) {
    const std::vector<std::vector<TStep>> Sequences = {
        {{true, true, -1}, {false, true, 0}},
        {{true, true, -1}, {true, false, -2}, {false, false, -1}, {false, true, 0}},
        // A finalization with nothing outstanding, and the next initialization, do no work.
        {{false, false, 1}, {true, false, 0}, {true, true, -1}},
    };
    for (const auto& Sequence : Sequences) {
        System::TUnitCounter Counter;
        for (const auto& Step : Sequence) {
            EXPECT_EQ(Step.Initialize ? Counter.Initialize() : Counter.Finalize(), Step.Work);
            EXPECT_EQ(Counter.Value(), Step.After);
        }
    }
}

TEST(UnitCounter, WrapsAtTheThirtyTwoBitLimit) {
    // 2^31 finalizations from 0 pass the highest value; the counter wraps in
    // defined arithmetic (the sanitizer build would report an overflow).
    System::TUnitCounter Counter;
    bool Worked = false;
    for (long long I = 0; I < (1LL << 31); ++I) Worked |= Counter.Finalize();
    EXPECT_FALSE(Worked);
    EXPECT_EQ(Counter.Value(), INT_MIN);
    EXPECT_FALSE(Counter.Initialize());
    EXPECT_EQ(Counter.Value(), INT_MAX);
}

// What an observer of unit tables is told: each row that runs, the counters
// that its entries move, and whether it failed; rows without an entry are not
// told, and neither is anything once the observer is gone.
class TRecordingObserver final : public System::TUnitTableObserver {
public:
    std::vector<std::string> Told;
    void RowStarting(const System::PackageInfoTable&, int Row, bool Initializing) noexcept override {
        Told.push_back(std::string(Initializing ? "init " : "fini ") + std::to_string(Row));
    }
    void CounterMoved(const System::TUnitCounter&, int Before, int After) noexcept override {
        Told.push_back("counter " + std::to_string(Before) + " " + std::to_string(After));
    }
    void RowEnded(const System::PackageInfoTable&, int Row, bool, bool Failed) noexcept override {
        Told.push_back("end " + std::to_string(Row) + (Failed ? " failed" : ""));
    }
};

System::TUnitCounter ObservedCounter;
void CountingInit() { ObservedCounter.Initialize(); }
void CountingFini() { ObservedCounter.Finalize(); }

class ObservedUnitTable : public UnitTable {
protected:
    void SetUp() override {
        UnitTable::SetUp();
        System::UnitTableObserver = &Observer;
    }
    void TearDown() override { System::UnitTableObserver = nullptr; }
    TRecordingObserver Observer;
};

TEST_F(ObservedUnitTable, IsToldOfEveryRowAndCounter) {
    const System::PackageUnitEntry CountingRows[] = {
        {&Init<0>, &Fini<0>}, {&CountingInit, &CountingFini}, {nullptr, nullptr}};
    const System::PackageInfoTable Counting = {3, CountingRows};
    System::PackageLoad(&Counting);
    System::PackageUnload(&Counting);
    EXPECT_EQ(Observer.Told, (std::vector<std::string>{"init 0", "end 0", "init 1", "counter 0 -1", "end 1", "fini 1",
                                                       "counter -1 0", "end 1", "fini 0", "end 0"}));
}

TEST_F(ObservedUnitTable, IsToldWhichRowFailed) {
    FailingRow = 1;
    EXPECT_THROW(System::PackageLoad(&Table), Sysutils::Exception);
    EXPECT_EQ(Observer.Told,
              (std::vector<std::string>{"init 0", "end 0", "init 1", "end 1 failed", "fini 0", "end 0"}));
    // Without an observer, the rows run as before and nobody is told.
    System::UnitTableObserver = nullptr;
    Observer.Told.clear();
    FailingRow = -1;
    System::PackageLoad(&Table);
    System::PackageUnload(&Table);
    EXPECT_TRUE(Observer.Told.empty());
    EXPECT_EQ(ObservedCounter.Value(), 0);
}

}  // namespace
