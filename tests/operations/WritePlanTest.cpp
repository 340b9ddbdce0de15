// The register plans of the writes without a window: a detector's read decoded into
// the panel as plain data, as a front end without widgets keeps it, and the plans
// made of that panel. The window's own tests show the same plans on the wire.

#include "device/DecodeFixture.h"

#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "operations/core/OperationState.h"
#include "operations/core/PanelUnit.h"
#include "operations/core/WritePlan.h"
#include "sim/SimDetector.h"
#include "support/HoldLine.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace sdv::test {
namespace {

// A detector of the simulator read into a device table and a panel.
class PlanTest : public ::testing::Test {
protected:
    // Loads a fresh simulated detector into the table and the panel, so one test may call it
    // several times. It returns void because the ASSERT macros need that, and a failed ASSERT
    // leaves only this helper, not the calling test.
    void Read(const SimDetectorSpec& spec)
    {
        sim = SimDetector(spec);
        devices.Clear();
        devices.Create(sim.Address(), sim.Family(), 1);
        // The panel goes back to its design state before decoding, so nothing typed or read in an
        // earlier round is carried into the next one.
        panel = DesignPanelState();
        RecordingHost host(devices);
        const int decoded = DecodeRegisterBlock(devices, panel, host, 3, sim.Address(), sim.Registers(), 0, Reg::Last, true);
        ASSERT_EQ(decoded, DecodeResult::Decoded);
        // The record belongs to the device table. The pointer is fetched again on every read
        // because the table has just been cleared and filled anew.
        record = devices[sim.Address()];
        ASSERT_NE(record, nullptr);
    }

    // The writes of the option sequence, walked as the detector echoes each one.
    std::vector<TPlannedWrite> Walk(const TOptionPlan& plan)
    {
        // Stands in for the line: each planned write is taken as echoed at once and handed back to
        // NextOptionWrite. The record is not updated between steps, so the order rests on what was
        // read, not on what was written on the way.
        std::vector<TPlannedWrite> writes;
        // This flag has to outlive the single step. NextOptionWrite takes it by reference, so one
        // variable must serve the whole walk.
        bool limit1First = false;
        // LineSettings is not an echo of the sequence here but the value that asks for the first
        // write.
        int echoed = Reg::LineSettings;
        // The bound only stops a sequence that runs in circles. The longest order expected by the
        // window's tests has nine writes, well below 20.
        for (int guard = 0; guard < 20; ++guard) {
            const TOptionStep step = NextOptionWrite(plan, echoed, *record, limit1First);
            // A step other than Write ends the walk. Done sets the flag, while Unexpected leaves
            // it false, so a test can tell a finished sequence from a broken one.
            if (step.Kind != TOptionStepKind::Write) {
                done = step.Kind == TOptionStepKind::Done;
                return writes;
            }
            writes.push_back(step.Write);
            echoed = step.Write.Reg;
        }
        ADD_FAILURE() << "the sequence does not end";
        return writes;
    }

    SimDetector sim;
    TDeviceTable devices;
    TPanelState panel;
    // Points into devices and is valid until the next Read; tests change the record through it to
    // set up odd register contents.
    TDevice* record = nullptr;
    // Tells whether the last Walk ended with Done. It means nothing before a walk.
    bool done = false;
};

// Drops the order and keeps one value for each register; if a register were written twice, the
// later value would stand. Tests that check the order use the vector itself.
std::map<int, std::uint16_t> ByRegister(const std::vector<TPlannedWrite>& writes)
{
    std::map<int, std::uint16_t> out;
    for (const TPlannedWrite& w : writes)
        out[w.Reg] = w.Value;
    return out;
}

// ------------------------------------------------------------------ option sequence

struct RoundTripCase {
    const char* Name;
    SimDetectorSpec Spec;
};
// GoogleTest finds this overload by its name and argument type and prints the case by name instead
// of dumping its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.Name; }

class OptionRoundTrip : public PlanTest, public ::testing::WithParamInterface<RoundTripCase> {};

// A panel left as read writes back what the detector holds: no value is rescaled
// on the way, in any unit.
TEST_P(OptionRoundTrip, APanelLeftAsReadWritesBackWhatWasRead)
{
    Read(GetParam().Spec);
    const TOptionPlan plan = PlanOptions(panel, record);
    // Stops here when a field was refused, since an invalid plan yields no writes to compare. The
    // number printed is the TPanelField that was named.
    ASSERT_TRUE(plan.Valid) << static_cast<int>(plan.BadField);
    const std::vector<TPlannedWrite> writes = Walk(plan);
    EXPECT_TRUE(done);
    const std::map<int, std::uint16_t> written = ByRegister(writes);
    // These registers carry scaled values, where a rounding slip would show. A register missing
    // from the map makes at() throw, which fails the test as well.
    for (int reg : {Reg::MagnetConc, Reg::Threshold1, Reg::Threshold2, Reg::Hysteresis, Reg::ZeroZone})
        EXPECT_EQ(written.at(reg), sim.Register(reg)) << "register " << reg;
    EXPECT_EQ(written.count(Reg::GasIndex), 0u) << "the gas is not written when it stays";
    for (const TPlannedWrite& w : writes)
        EXPECT_FALSE(w.Status.isEmpty()) << "register " << w.Reg;
}

// The last argument builds the test names from the case names. GoogleTest accepts only letters,
// digits and underscores there, so these names must stay free of spaces and unique.
INSTANTIATE_TEST_SUITE_P(
    Gases, OptionRoundTrip,
    ::testing::Values(RoundTripCase{"MethaneLel", {.Address = 3, .GasRow = SimGasIndex::Methane}},
                      RoundTripCase{"MethaneVolume", {.Address = 4, .GasRow = SimGasIndex::MethaneVolume}},
                      RoundTripCase{"CarbonDioxide", {.Address = 5, .GasRow = SimGasIndex::CarbonDioxide}},
                      RoundTripCase{"CarbonMonoxide", {.Address = 6, .GasRow = SimGasIndex::CarbonMonoxide}},
                      RoundTripCase{"Oxygen", {.Address = 7, .GasRow = SimGasIndex::Oxygen}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PlanTest, ThresholdOneGoesFirstOnlyBelowTheDetectorsThresholdTwo)
{
    Read({.Address = 3, .GasRow = SimGasIndex::Methane});
    // Half of threshold 2 is surely below it. The other round uses threshold 2 itself, because
    // equal values already count as not below: with 40 read, 20 sends threshold 1 first and 40
    // sends threshold 2 first.
    const double below = panel.EditLimit2.Value / 2;
    for (const bool first : {true, false}) {
        panel.EditLimit1.Assign(first ? below : panel.EditLimit2.Value);
        const std::vector<TPlannedWrite> writes = Walk(PlanOptions(panel, record));
        // Guards the indexes that follow. Position 0 holds the magnet concentration, so the two
        // thresholds are at 1 and 2.
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(writes[1].Reg, first ? Reg::Threshold1 : Reg::Threshold2) << first;
        EXPECT_EQ(writes[2].Reg, first ? Reg::Threshold2 : Reg::Threshold1) << first;
    }
}

// Threshold 1 at or above threshold 2 is asked about, for every gas (oxygen alarms
// below threshold 1 and above threshold 2: there too the first is the lower one).
TEST_F(PlanTest, ThresholdOneNotBelowThresholdTwoIsAskedAbout)
{
    // The question contains formatted numbers, and the expected texts use a decimal point. The C
    // locale is set so that a system with a decimal comma gives the same text; the system locale
    // is put back at the end.
    QLocale::setDefault(QLocale::c());
    // Question holds only the part that differs between the cases; the closing sentence common to
    // them is added in the comparison.
    struct Case {
        int GasRow;
        double Limit1, Limit2;
        const char* Question;  // null: none
    };
    // The value 40.04 is shown as 40.0 like threshold 2, and the question is still expected. The
    // methane texts carry one decimal and the oxygen texts two, following the gas.
    for (const Case c : {Case{SimGasIndex::Methane, 20, 40, nullptr},
                         Case{SimGasIndex::Methane, 40, 40, "Порог №1 (40.0 %НКПР) не ниже порога №2 (40.0 %НКПР)"},
                         Case{SimGasIndex::Methane, 40.04, 40, "Порог №1 (40.0 %НКПР) не ниже порога №2 (40.0 %НКПР)"},
                         Case{SimGasIndex::Methane, 45, 40, "Порог №1 (45.0 %НКПР) не ниже порога №2 (40.0 %НКПР)"},
                         Case{SimGasIndex::Oxygen, 19.5, 23.5, nullptr},
                         Case{SimGasIndex::Oxygen, 23.5, 19.5, "Порог №1 (23.50 %об.) не ниже порога №2 (19.50 %об.)"}}) {
        SCOPED_TRACE(c.Limit1);
        // Each case reads again, because the gas changes between them and the limits typed in the
        // case before must not remain.
        Read({.Address = 3, .GasRow = c.GasRow});
        panel.EditLimit1.Assign(c.Limit1);
        panel.EditLimit2.Assign(c.Limit2);
        const TOptionPlan plan = PlanOptions(panel, record);
        ASSERT_TRUE(plan.Valid);
        const std::optional<QString> q = ThresholdOrderQuestion(panel, plan);
        // Both sides must agree before the texts are compared, so a question that exists here has
        // an expected text that is not null.
        ASSERT_EQ(q.has_value(), c.Question != nullptr);
        if (q) {
            EXPECT_EQ(*q, QString::fromUtf8(c.Question) + QStringLiteral(". Записать параметры?"));
        }
    }
    // no valid plan, no question: the value is refused first
    TPanelState p = panel;
    // The panel still holds the last case, 23.5 over 19.5, which raised a question with a valid
    // plan. Its absence now comes from the plan being invalid alone.
    p.EditLimit1.Typed = p.EditLimit1.Maximum + 1.0;
    EXPECT_FALSE(ThresholdOrderQuestion(p, PlanOptions(p, record)));
    QLocale::setDefault(QLocale::system());
}

// The limits are kept in single precision: a limit typed as it is shown lies within
// them, the next step beyond it does not; the one-count correction passes any level.
TEST(LimitedNumber, ComparedAsTheLimitsAreKept)
{
    // In single precision 4.0f - 0.3f is about 3.70000005, slightly above the double 3.7. A
    // comparison in double would refuse the very limit the panel shows, so the typed number has to
    // be compared in the precision of the limits.
    TSpinState current;
    current.Minimum = 4.0f - 0.3f;
    current.Maximum = 4.0f + 0.3f;
    struct Case {
        std::optional<double> Typed;
        bool Limited, Measured;
    };
    // 0.01 lies outside the limits and passes only as the one-count correction; 0.02 does not
    // pass. Not a number, values too large for single precision and an empty edit must give no
    // number at all.
    for (const Case c : {Case{3.7, true, true}, Case{4.3, true, true}, Case{3.69, false, false},
                         Case{4.31, false, false}, Case{0.01, false, true}, Case{0.02, false, false},
                         Case{std::numeric_limits<double>::quiet_NaN(), false, false}, Case{1e300, false, false},
                         Case{-1e300, false, false}, Case{{}, false, false}}) {
        current.Typed = c.Typed;
        // -999 marks the empty edit in the trace, as in the other tests of this file.
        SCOPED_TRACE(c.Typed.value_or(-999));
        EXPECT_EQ(LimitedNumber(current).has_value(), c.Limited);
        EXPECT_EQ(MeasuredCurrent(current).has_value(), c.Measured);
    }
}

TEST_F(PlanTest, AnotherGasAndUnitAreWrittenLast)
{
    Read({.Address = 3, .GasRow = SimGasIndex::Propane});
    ASSERT_TRUE(panel.CBoxGas.Enabled);
    // Picks an entry that differs from the current one wherever the gas stands in the list,
    // because an unchanged gas is not written.
    panel.CBoxGas.Select(panel.CBoxGas.ItemIndex == 0 ? 1 : 0);
    panel.CBoxUnit.Enabled = true;  // a detector whose gas has a second unit
    panel.CBoxUnit.Select(1);
    const TOptionPlan plan = PlanOptions(panel, record);
    const std::vector<TPlannedWrite> writes = Walk(plan);
    // Keeps size() - 2 from wrapping below zero when the walk returns too few writes.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].Reg, Reg::Concentration);
    // The unit goes out as a command with the list index added to it, here index 1, through the
    // register that otherwise holds the concentration.
    EXPECT_EQ(writes[writes.size() - 2].Value, ConcCommand::SelectUnit + 1);
    EXPECT_EQ(writes.back().Reg, Reg::GasIndex);
    // The register takes the catalog row found by the plan, not the index in the list; the two
    // need not be equal.
    EXPECT_EQ(writes.back().Value, plan.ChosenGasRow);
    EXPECT_NE(plan.ChosenGasRow, sim.Register(Reg::GasIndex));
    EXPECT_TRUE(done);
}

// A value that cannot be written names its field, and nothing is planned.
TEST_F(PlanTest, AFieldThatCannotBeWrittenIsNamed)
{
    Read({.Address = 3, .GasRow = SimGasIndex::CarbonMonoxide});
    // Pairs an edit, reached through a pointer to member, with the name the plan must report for
    // it, so one loop can spoil the fields in turn.
    struct Case {
        TSpinState TPanelState::*Edit;
        TPanelField Field;
    };
    for (const Case c : {Case{&TPanelState::EditURV, TPanelField::EditURV},
                         Case{&TPanelState::EditMagnet, TPanelField::EditMagnet},
                         Case{&TPanelState::EditLimit1, TPanelField::EditLimit1},
                         Case{&TPanelState::EditLimit2, TPanelField::EditLimit2},
                         Case{&TPanelState::EditHyster, TPanelField::EditHyster},
                         Case{&TPanelState::EditZeroZone, TPanelField::EditZeroZone}}) {
        const TSpinState& edit = panel.*c.Edit;
        // An empty edit, one unit above the maximum and one below the minimum. The limits come
        // from the panel as read, since edit refers to it and not to the changed copy.
        for (const std::optional<double> typed :
             {std::optional<double>{}, std::optional<double>{edit.Maximum + 1.0}, std::optional<double>{edit.Minimum - 1.0}}) {
            // Spoils a copy, so exactly one field is wrong in each round and BadField can name no
            // other.
            TPanelState p = panel;
            (p.*c.Edit).Typed = typed;
            const TOptionPlan plan = PlanOptions(p, record);
            EXPECT_FALSE(plan.Valid);
            EXPECT_EQ(plan.BadField, c.Field) << static_cast<int>(c.Field) << " " << typed.value_or(-999);
            bool limit1First = false;
            // A caller that ignores Valid still sends nothing: the very first step on an invalid
            // plan is Unexpected instead of a write.
            EXPECT_EQ(NextOptionWrite(plan, Reg::LineSettings, *record, limit1First).Kind, TOptionStepKind::Unexpected);
        }
    }
    EXPECT_FALSE(PlanOptions(panel, nullptr).Valid) << "no record, no plan";
}

TEST_F(PlanTest, AnEchoTheSequenceDoesNotExpectEndsIt)
{
    Read({.Address = 3, .GasRow = SimGasIndex::Methane});
    const TOptionPlan plan = PlanOptions(panel, record);
    bool limit1First = false;
    // The sequence writes none of these registers, so their echo has no next step. The braces turn
    // the named registers into int, as the list needs one common type.
    for (const int reg : {int{Reg::SerialHigh}, int{Reg::RangeHigh}, int{Reg::Temperature}, int{Reg::LoopCurrent}, 99})
        EXPECT_EQ(NextOptionWrite(plan, reg, *record, limit1First).Kind, TOptionStepKind::Unexpected) << reg;
}

// ------------------------------------------------------------------ single writes

TEST_F(PlanTest, LineWordTakesTheAddressWithinTheModbusRange)
{
    Read({.Address = 3, .GasRow = SimGasIndex::Methane});
    struct Case {
        std::optional<double> Typed;
        std::optional<int> Address;
    };
    // within the edit's limits the fraction is cut off; beyond them nothing is taken
    for (const Case c : {Case{1.0, 1}, Case{247.0, 247}, Case{247.9, {}}, Case{12.5, 12}, Case{0.0, {}},
                         Case{0.9, {}}, Case{248.0, {}}, Case{-3.0, {}}, Case{{}, {}}}) {
        TPanelState p = panel;
        p.SEditAddr.Typed = c.Typed;
        const std::optional<TLineWordPlan> plan = PlanLineWord(p);
        ASSERT_EQ(plan.has_value(), c.Address.has_value()) << c.Typed.value_or(-999);
        if (plan) {
            EXPECT_EQ(plan->Address, *c.Address);
            EXPECT_EQ(LineWord::Address(plan->Value), *c.Address);
            // The low byte of the word carries the line settings. Only the address was edited, so
            // these bits must go back unchanged.
            EXPECT_EQ(plan->Value & 0xFF, sim.Register(Reg::LineSettings) & 0xFF) << "the line settings as read";
        }
    }
    TPanelState noParity = panel;
    // Index -1 means that nothing is selected, so there is no parity to put into the word.
    noParity.CBoxPar.Select(-1);
    EXPECT_FALSE(PlanLineWord(noParity)) << "a list without a choice";
}

TEST_F(PlanTest, RangeIsRefusedRatherThanWrapped)
{
    Read({.Address = 3, .GasRow = SimGasIndex::CarbonMonoxide});
    EXPECT_EQ(PlanRange(panel, *record), sim.Register(Reg::RangeHigh)) << "the range as read";
    // Empty, zero, negative and above the maximum. Converted without a check, the last two could
    // wrap into a plausible 16-bit range.
    for (const std::optional<double> typed : {std::optional<double>{}, std::optional<double>{0.0},
                                              std::optional<double>{-1.0}, std::optional<double>{panel.EditURV.Maximum + 1.0}}) {
        TPanelState p = panel;
        p.EditURV.Typed = typed;
        EXPECT_FALSE(PlanRange(p, *record)) << typed.value_or(-999);
    }
}

TEST_F(PlanTest, TwentyMaLevelsNeverWrap)
{
    Read({.Address = 3, .GasRow = SimGasIndex::Methane});
    // TrimEndLevel may have no answer, while TwentyMaLevel returns a number in either case; for an
    // ordinary range the two must agree.
    const std::optional<std::uint16_t> level = TrimEndLevel(panel.Catalog, *record);
    ASSERT_TRUE(level);
    EXPECT_EQ(TwentyMaLevel(panel.Catalog, *record), *level);
    // a stored range far beyond the gas's full scale has no 20 mA level in a register
    record->Regs[Reg::RangeHigh] = 0xFFFF;
    const GasEntry* g = GasRow(panel.Catalog, record->Reg(Reg::GasIndex));
    ASSERT_NE(g, nullptr);
    // The level is the range times 1000 over the full scale. With a full scale of 440, 65535 gives
    // about 148943, more than a register holds. The condition is true for a full scale below 1000;
    // otherwise the checks are skipped.
    if (0xFFFF * 1000.0 / g->FullScale > 0xFFFF) {
        EXPECT_FALSE(TrimEndLevel(panel.Catalog, *record));
        // With no level that fits, 1000 is used, the level of a range equal to the full scale.
        EXPECT_EQ(TwentyMaLevel(panel.Catalog, *record), 1000);
    }
}

// ------------------------------------------------------------------ the other unit

TEST_F(PlanTest, ThePanelShownInTheOtherUnitWritesTheSameRegisters)
{
    Read({.Address = 3, .GasRow = SimGasIndex::CarbonMonoxide});
    // The conversion needs a finite factor other than zero; without one the rest of the test would
    // prove nothing.
    ASSERT_TRUE(std::isfinite(record->UnitFactor) && record->UnitFactor != 0.0f);
    // The registers written from the untouched panel are the measure for the converted one.
    const std::map<int, std::uint16_t> asRead = ByRegister(Walk(PlanOptions(panel, record)));
    TPanelState other = panel;
    other.CBoxUnit.Select(1);
    ASSERT_TRUE(ShowInUnit(other, *record, 1));
    EXPECT_EQ(other.ShownUnit, 1);
    for (const TLabelState* l : {&other.LGasUnit, &other.LURVUnit, &other.LLimit1Unit, &other.LZeroZoneUnit})
        EXPECT_EQ(l->Caption, other.CBoxUnit.Text());
    // Makes sure the numbers on the panel really changed. Otherwise equal registers would also
    // result from a conversion that did nothing.
    EXPECT_NE(other.EditLimit1.Value, panel.EditLimit1.Value);
    // the unit list's choice is written too, but every value lands in its register as before
    std::map<int, std::uint16_t> written = ByRegister(Walk(PlanOptions(other, record)));
    // One count of difference is allowed, because a value is converted to the other unit and back
    // and rounded on the way.
    for (int reg : {Reg::MagnetConc, Reg::Threshold1, Reg::Threshold2, Reg::Hysteresis, Reg::ZeroZone})
        EXPECT_NEAR(written.at(reg), asRead.at(reg), 1) << "register " << reg;

    TPanelState unknown = panel;
    // A factor that is not a number would spoil every edit it touched, so the change of unit must
    // be refused as a whole.
    record->UnitFactor = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ShowInUnit(unknown, *record, 1));
    EXPECT_EQ(unknown.EditLimit1.Value, panel.EditLimit1.Value) << "nothing changed";
}

// ------------------------------------------------------------------ operation state

// Whichever way an operation ends, it hears of it once, the line is free before the
// front end is told, and the operation's state goes with it.
TEST(OperationState, AnOperationEndsOnceWhicheverWayAndItsStateGoesWithIt)
{
    // Reports through references to variables of the test, because the object is destroyed when it
    // ends and could not be asked afterwards. The 5 given to the base is the address expected in
    // the end notice.
    struct TCounted final : TOperation {
        TCounted(TLineOp op, int& endings, bool& gone) : TOperation(op, 5), endings_(endings), gone_(gone) {}
        ~TCounted() override { gone_ = true; }
        void Start() override {}
        void OnReply(std::uint64_t, const TModbusPacket&, const TModbusRegisterList&) override {}
        void OnTimeout(std::uint64_t) override {}
        void OnEnded(TLineEnd) override { ++endings_; }
        int& endings_;
        bool& gone_;
    };
    // Every reason is paired with every operation listed, each on a fresh line state, so nothing
    // can leak from one pair into the next.
    for (const TLineEnd why : {TLineEnd::Done, TLineEnd::Refused, TLineEnd::TimedOut, TLineEnd::Failed,
                               TLineEnd::PortLost, TLineEnd::PortChanged, TLineEnd::Stopped, TLineEnd::Closed}) {
        for (const TLineOp op : {TLineOp::Options, TLineOp::Range, TLineOp::Trim, TLineOp::Read, TLineOp::Output}) {
            TLineState s;
            int endings = 0;
            int told = 0;
            bool gone = false;
            // Set before the operation begins. The check for an idle line inside the callback
            // shows that the operation has already given up the line, so a front end could start
            // the next one from here.
            s.Line.OnEnd = [&](const TLineEnded& e) {
                ++told;
                EXPECT_TRUE(s.Line.Idle());
                EXPECT_EQ(e.Op, op);
                EXPECT_EQ(e.Address, 5);
                EXPECT_EQ(e.Why, why);
            };
            // Ownership passes to the line with the unique_ptr; from here on the test knows the
            // object only through its counters.
            ASSERT_TRUE(s.Line.Begin(std::make_unique<TCounted>(op, endings, gone)));
            EXPECT_EQ(s.Writing(), TLineOwner::IsWriteChain(op));
            EXPECT_EQ(s.CurrTrimming(), op == TLineOp::Trim);
            s.Line.End(why);
            // The second call finds no operation and must change nothing; the counts of one below
            // depend on it.
            s.Line.End(why);
            EXPECT_FALSE(s.Writing() || s.CurrTrimming() || s.ReadPending());
            EXPECT_EQ(endings, 1);
            EXPECT_EQ(told, 1);
            // The object is destroyed by the end itself, while the line state is still alive.
            EXPECT_TRUE(gone) << static_cast<int>(op) << " " << static_cast<int>(why);
        }
    }
    TLineState s;
    ASSERT_TRUE(HoldLine(s.Line, TLineOp::Calibration, 5));
    EXPECT_TRUE(s.Calibrating());
    // The refused attempt must not replace the holder or change its kind, which is why Writing()
    // is still false afterwards.
    EXPECT_FALSE(HoldLine(s.Line, TLineOp::Options, 5)) << "one operation holds the line";
    EXPECT_FALSE(s.Writing());
}

}  // namespace
}  // namespace sdv::test
