/*
 * Runs the injector change against a small calibration in memory and checks its bytes, cell
 * states, notes, message boxes, undo steps and link traffic. A test builds the calibration, calls
 * ChangeInjectors with the ratings before and after, and compares the result with the snapshot
 * taken when the calibration was filled. The message recorder, the host and the link are not
 * arguments of that call: they take effect by being alive, so a test creates them before it.
 * Without a link the image changes at once; with one, the writes wait in the link's queue until
 * they are completed.
 */
#include "calprog/editors/InjectorChange.h"
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qyr::editors;
using qyr::os::MessageRecorder;
using qyr::os::MsgAnswer;
using writes::Byte;

namespace {

// The main window as the editors see it: ends the undo step as the real one does, and
// records the notes lines and the wizards it was asked to run.
struct RecordingHost : EditorHost
{
    RecordingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    // Counts the call even when no image is current. Ending the undo step belongs here because the
    // editors leave it to the host when there is one; without it the four items would not be
    // closed off from each other.
    bool CalibrationChanged() override
    {
        ++changes;
        IniMap<Stdcom>* image = CurrentIniMap();
        if (image)
            image->GetUndo().EndStep();
        return image != nullptr;
    }
    void AddNotesLine(const std::string& line) override { notes.push_back(line); }
    void RunWizard(const std::string& name) override { wizards.push_back(name); }
    int changes = 0;
    std::vector<std::string> notes;
    std::vector<std::string> wizards;

private:
    // Declared last, so the counter and the lists already exist when the host is registered and
    // are destroyed after the registration is.
    qyr::model::ViewRegistration<EditorHost> entry_;
};

// The items take bytes 0..11, 20, 30..33 and 40..43 of region 0, so none overlaps another.
constexpr int FuelAt = 0; // 4 x 3 map, bytes 0..11
constexpr int SecondaryAt = 20;
constexpr int CrankFuelAt = 30; // 4 cells
constexpr int CrankPulseAt = 40;

// A calibration with the four items the injector change scales, in even numbers so halving
// is exact.
struct InjectorCalibration : writes::Calibration
{
    // The flags leave items out of the definition and the names replace the usual ones, so a test
    // can check how a missing or differently named item is handled. An item left out still has its
    // bytes filled below, but nothing in the definition refers to them.
    explicit InjectorCalibration(bool option = true, bool map = true, bool tables = true,
                                 const char* secondary = "Secondary",
                                 const char* crankFuel = "Crank fuel",
                                 const char* crankPulse = "Crank pulse")
    {
        if (option)
            AddOption(secondary, Byte(0, SecondaryAt));
        if (map)
            AddMap("Fuel", Byte(0, FuelAt), 4, 3);
        if (tables) {
            AddTable(crankFuel, Byte(0, CrankFuelAt), 4);
            AddTable(crankPulse, Byte(0, CrankPulseAt), 4);
        }
        // Brings the image into being once the definition is complete; the bytes below are written
        // into it.
        Image();
        // The map holds 100, 110 up to 210, crank fuel 200 down to 140 and crank pulse 60 up to
        // 66, all even and within a byte. The option's 40 has room to double to 80.
        for (int i = 0; i < 12; ++i)
            SetByte(FuelAt + i, uint8_t(100 + 10 * i));
        SetByte(SecondaryAt, 40);
        for (int i = 0; i < 4; ++i) {
            SetByte(CrankFuelAt + i, uint8_t(200 - 20 * i));
            SetByte(CrankPulseAt + i, uint8_t(60 + 2 * i));
        }
        // Taken after the last SetByte, so it is the state before any injector change.
        original = Bytes();
    }
    // Returns a copy, so a snapshot stays as it was while the image changes.
    std::vector<uint8_t> Bytes()
    {
        const auto data = Image().RegionData(0);
        return {data.begin(), data.end()};
    }
    // The scaled cells: map, then crank fuel, then crank pulse.
    std::vector<int> Scaled()
    {
        // The secondary option is left out because it is multiplied by the ratio while these cells
        // are divided by it. The values are byte offsets, which also index the original bytes.
        std::vector<int> at;
        for (int i = 0; i < 12; ++i)
            at.push_back(FuelAt + i);
        for (int i = 0; i < 4; ++i)
            at.push_back(CrankFuelAt + i);
        for (int i = 0; i < 4; ++i)
            at.push_back(CrankPulseAt + i);
        return at;
    }
    std::vector<uint8_t> original;
};

InjectorRating CcMin(double flow, double pressure = 3, int pressureUnit = 0)
{
    return {flow, 0, pressure, pressureUnit};
}

} // namespace

TEST(TFuelModForm, ComputesTheRatiosInBaseUnits)
{
    // Both ratios are after over before, and total is the flow ratio times the square root of the
    // pressure ratio: 3 to 4 Bar at equal flow gives sqrt(4/3), about 1.155. The last row states
    // one flow and one pressure in different units on each side, so both ratios must come out as
    // 1.
    const struct
    {
        InjectorRating before, after;
        double flow, total;
    } cases[] = {
        {CcMin(440), CcMin(880), 2.0, 2.0},
        {CcMin(550, 3, 0), CcMin(550, 43.5, 1), 1.0, std::sqrt(43.5 / 3 / 14.50377)},
        {{42, 2, 3, 0}, CcMin(440), 440.0 / 42 * 0.095238, 440.0 / 42 * 0.095238},
        {CcMin(550, 3), CcMin(550, 4), 1.0, std::sqrt(4.0 / 3)},
        {{10, 1, 2088.543, 2}, {10 / 0.03381402, 0, 100, 3}, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        const InjectorRatios r = ComputeInjectorRatios(c.before, c.after);
        EXPECT_NEAR(r.flow, c.flow, 1e-9);
        EXPECT_NEAR(r.total, c.total, 1e-9);
    }
    // Nominally equal ratings in different units come out near 1 but not at it: 440 / 42 *
    // 0.095238 is about 0.9977.
    EXPECT_NEAR(ComputeInjectorRatios({42, 2, 3, 0}, CcMin(440)).flow, 0.998, 0.001);
    EXPECT_NEAR(ComputeInjectorRatios(CcMin(550, 3, 0), CcMin(550, 43.5, 1)).total, 1.0, 0.001);
}

TEST(TFuelModForm, BiggerInjectorsHalveTheFuelAndDoubleTheSecondary)
{
    MessageRecorder boxes;
    RecordingHost host;
    InjectorCalibration cal;
    cal.Image().SetNotes("Base map");

    ASSERT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                              CcMin(440), CcMin(880)),
              InjectorChangeResult::Done);

    // The flow ratio is 2 at equal pressure, so a fuel cell of 100 becomes 50, and the new value
    // is also marked as optimised.
    for (int at : cal.Scaled()) {
        EXPECT_EQ(cal.ByteAt(at), cal.original[std::size_t(at)] / 2) << at;
        EXPECT_EQ(cal.StateAt(at), CellState::Optimised) << at;
    }
    EXPECT_EQ(cal.ByteAt(SecondaryAt), 80);
    const std::string line = "\r\n\nInjector size changed from 440 cc/min to 880 cc/min";
    EXPECT_EQ(cal.Image().Notes(), "Base map" + line);
    EXPECT_EQ(host.notes, std::vector<std::string>{line});
    // One call for each item: the option, the map and the two tables.
    EXPECT_EQ(host.changes, 4);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Select appropriate injector from Injector Setup Wizard "
                                       "to define battery offset curve."});
    EXPECT_EQ(host.wizards, std::vector<std::string>{"Primary Injector Battery Offset"});
}

TEST(TFuelModForm, PressureAndUnitChanges)
{
    // The notes name the quantity whose entry differs, with each side in its own unit. The last
    // row changes nothing: the cells and notes stay as they are, yet the call still ends as Done
    // and still shows its one box.
    const struct
    {
        InjectorRating before, after;
        double divisor;
        const char* notes;
    } cases[] = {
        {CcMin(550, 3, 0), CcMin(550, 43.5, 1), 1.0,
         "\r\n\nFuel pressure changed from 3 Bar to 43.5 PSI"},
        {{42, 2, 3, 0},
         CcMin(440, 3, 0),
         440.0 / 42 * 0.095238,
         "\r\n\nInjector size changed from 42 lb/hr to 440 cc/min"},
        {CcMin(550, 3, 0), CcMin(550, 4, 0), std::sqrt(4.0 / 3),
         "\r\n\nFuel pressure changed from 3 Bar to 4 Bar"},
        // No upper limit on an entry: real injectors flow up to 2000 cc/min.
        {CcMin(1000, 3000, 2), CcMin(1000, 3000, 2), 1.0, ""},
    };
    for (const auto& c : cases) {
        MessageRecorder boxes;
        boxes.Answer(MsgAnswer::Cancel); // no wizard
        InjectorCalibration cal;
        ASSERT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                                  c.before, c.after),
                  InjectorChangeResult::Done);
        // A cell holds whole steps, so the result may lie up to half a step from the exact
        // quotient: 100 / 1.1547 is 86.6 and is stored as 87. The extra 0.0001 absorbs
        // floating-point error.
        for (int at : cal.Scaled())
            EXPECT_NEAR(cal.ByteAt(at), cal.original[std::size_t(at)] / c.divisor, 0.5001)
                << at << " " << c.notes;
        EXPECT_EQ(cal.Image().Notes(), c.notes);
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
}

TEST(TFuelModForm, EntriesOfZeroOrBelowWriteNothing)
{
    // Each of the four figures is refused at zero or below. NAN has its own row because every
    // ordered comparison with it is false, so a plain test for zero or below would let it through.
    const InjectorRating bad[][2] = {
        {CcMin(0), CcMin(880)},       {CcMin(440), CcMin(0)},    {CcMin(440, 0), CcMin(880)},
        {CcMin(440), CcMin(880, -3)}, {CcMin(-440), CcMin(880)}, {CcMin(NAN), CcMin(880)},
    };
    for (const auto& entry : bad) {
        MessageRecorder boxes;
        RecordingHost host;
        InjectorCalibration cal;
        EXPECT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                                  entry[0], entry[1]),
                  InjectorChangeResult::Refused);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Both new and old injector throughputs "
                                                          "and pressures must be non-zero"});
        EXPECT_EQ(cal.Bytes(), cal.original);
        EXPECT_EQ(cal.UndoChanges(), 0);
        EXPECT_EQ(host.changes, 0);
    }
}

TEST(TFuelModForm, MissingItemsAreReportedAndTheRestRuns)
{
    {
        MessageRecorder boxes;
        // Answers are used in the order the boxes appear: three for the missing map and tables,
        // then Cancel for the wizard offer, which is why no wizard runs.
        boxes.Answer(MsgAnswer::Ok);
        boxes.Answer(MsgAnswer::Ok);
        boxes.Answer(MsgAnswer::Ok);
        boxes.Answer(MsgAnswer::Cancel);
        RecordingHost host;
        InjectorCalibration cal(true, false, false);
        EXPECT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                                  CcMin(440), CcMin(880)),
                  InjectorChangeResult::Done);
        EXPECT_EQ(cal.ByteAt(SecondaryAt), 80);
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{
                      "Cannot find the fuel map - it will not be re-calibrated",
                      "Cannot find the crank fuel table - it will not be re-calibrated",
                      "Cannot find the crank pulse table - it will not be re-calibrated",
                      "Select appropriate injector from Injector Setup Wizard to define battery "
                      "offset curve."}));
        EXPECT_TRUE(host.wizards.empty());
    }
    {
        // The older names, and no secondary option at all (passed over silently).
        MessageRecorder boxes;
        InjectorCalibration cal(false, true, true, "", "CRANK INJECTOR TIME",
                                "Initial Crank Pulse");
        EXPECT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                                  CcMin(440), CcMin(880)),
                  InjectorChangeResult::Done);
        for (int at : cal.Scaled())
            EXPECT_EQ(cal.ByteAt(at), cal.original[std::size_t(at)] / 2) << at;
        // The one box is the wizard offer, so the absent option raised no message of its own.
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
    {
        MessageRecorder boxes;
        writes::Calibration cal;
        // The option is also found under this name, and 30 doubles to 60 although the map and
        // tables are absent.
        cal.AddOption("Staged Flow Ratio", Byte(0, SecondaryAt));
        cal.Image();
        cal.SetByte(SecondaryAt, 30);
        EXPECT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                                  CcMin(440), CcMin(880)),
                  InjectorChangeResult::Done);
        EXPECT_EQ(cal.ByteAt(SecondaryAt), 60);
    }
}

TEST(TFuelModForm, WithoutACalibrationNothingHappens)
{
    MessageRecorder boxes;
    // Image() is never called here, so there is no current image to change and the call returns
    // without showing a box.
    writes::Calibration cal; // a definition, no image
    EXPECT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                              CcMin(440), CcMin(880)),
              InjectorChangeResult::NoCalibration);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(TFuelModForm, EachItemIsAnUndoStepThatReplaysToTheOriginalBytes)
{
    MessageRecorder boxes;
    InjectorCalibration cal; // no host: the editors end the undo step themselves
    ASSERT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                              CcMin(440), CcMin(880)),
              InjectorChangeResult::Done);

    Undo& undo = cal.Image().GetUndo();
    ASSERT_EQ(undo.StepCount(), 4);
    const std::size_t counts[] = {1, 12, 4, 4}; // "Secondary", fuel map, crank fuel, crank pulse
    for (int32_t s = 0; s < 4; ++s)
        EXPECT_EQ(undo.Step(s)->Count(), counts[s]) << s;
    // Steps come back newest first until StepBack returns null. Within a step the changes are
    // replayed from last to first, so a cell written twice would end at its oldest value. The
    // decrement sits in the condition because the index is unsigned: the body sees Count() - 1
    // down to 0 and the loop ends without wrapping.
    while (UndoVector* step = undo.StepBack())
        for (std::size_t i = step->Count(); i-- > 0;)
            ASSERT_TRUE(WriteRawByte(step->At(i).address, step->At(i).before));
    EXPECT_EQ(cal.Bytes(), cal.original);
}

TEST(TFuelModForm, OnlineTheImageChangesOnlyWhenTheEcuAnswers)
{
    MessageRecorder boxes;
    InjectorCalibration cal;
    writes::RecordingLink link;
    ASSERT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                              CcMin(440), CcMin(880)),
              InjectorChangeResult::Done);
    // Done means here that the writes were queued: all 21 wait in the link, and the image keeps
    // its old bytes until each one is completed.
    EXPECT_EQ(cal.Bytes(), cal.original);
    EXPECT_EQ(link.queue.size(), 1u + 12u + 4u + 4u);
    while (!link.queue.empty())
        link.CompleteNext();
    for (int at : cal.Scaled()) {
        EXPECT_EQ(cal.ByteAt(at), cal.original[std::size_t(at)] / 2) << at;
        EXPECT_EQ(cal.StateAt(at), CellState::Optimised) << at;
    }
    EXPECT_EQ(cal.ByteAt(SecondaryAt), 80);
}

namespace {
// A link window that closes while the fuel map is being sent.
struct ClosingLink : writes::RecordingLink
{
    bool SendMapCell(int mapIndex, int x, int y, int raw, int state) override
    {
        // The first two cells pass on to the recording link; the third and later ones are refused.
        if (++mapCells > 2)
            return false;
        return RecordingLink::SendMapCell(mapIndex, x, y, raw, state);
    }
    int mapCells = 0;
};
} // namespace

TEST(TFuelModForm, RefusedWriteStopsAndSaysWhichItemWasNotChanged)
{
    MessageRecorder boxes;
    RecordingHost host;
    InjectorCalibration cal;
    cal.Image().SetNotes("n");
    writes::Windows windows;
    windows.Map(0);
    ClosingLink link;
    // The option goes out first, then two map cells, and the third cell is refused. That leaves
    // three queued writes and two host calls, one for the option and one for the half-sent map.
    // The crank tables, the notes line and the wizard offer come later and must not be reached.
    EXPECT_EQ(ChangeInjectors(editfixture::ServicesContext().host, CurrentCalibration(), *cal.d,
                              CcMin(440), CcMin(880)),
              InjectorChangeResult::WriteRefused);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The fuel map could not be written - it and "
                                                      "the items after it were not "
                                                      "re-calibrated"});
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    // The option and the two cells sent are refreshed and closed; no table was touched.
    EXPECT_EQ(link.queue.size(), 3u);
    EXPECT_EQ(host.changes, 2);
    EXPECT_EQ(windows.log, std::vector<std::string>{"Map0.Grid"});
    EXPECT_EQ(cal.Image().Notes(), "n");
    EXPECT_TRUE(host.wizards.empty());
}
