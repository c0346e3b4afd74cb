/*
 * Builds data-logger files as trees of numbered nodes and values, then hands them to
 * WriteVelmoraTree. For the demo runs, a fixed list of lap times is simulated into speed, distance
 * and yaw every 10 ms, and each sensor's raw samples are derived from those arrays, so the
 * channels agree with one another. Small helpers make the nodes for inputs, scalings, channels and
 * markers, and the test log and setup trees use them too. Nodes refer to each other by label, such
 * as "input:RPM In", so a label and the references to it must be changed together.
 */
#include "tools/samples/DemoLogFiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace qyr::samples {

namespace {

// The value code that holds a node's name, also passed with each reference. The alarm and maths
// trees write the same code as a plain 1002.
constexpr uint16_t Name = 1002;

// One run on the club circuit: its lap boundaries (code-44 beacon passes; the run starts with
// an out-lap), a split, its length and the seed of its noise.
struct CircuitRun
{
    // Times in ms from the start of the run, ascending. At least two are needed, because LapPhase
    // reads the first two without a check.
    std::vector<int32_t> laps;
    // In ms from the start of the run, like the laps, but written as a marker of mode 2 instead of
    // 1.
    int32_t split = 0;
    // In ms, and a multiple of 10: Simulate makes runTime / 10 samples, and DemoLogger indexes
    // them with t / 10 for each t below runTime.
    int32_t runTime = 0;
    // Must not be zero, since the generator would then return the same value for ever.
    uint32_t seed = 0;
};

const CircuitRun& FirstRun()
{
    // Five boundaries give four flying laps of 51.0, 50.5, 51.5 and 51.0 s. The split falls 25 s
    // into the first of them.
    static const CircuitRun run{
        {35000, 86000, 136500, 188000, 239000}, 60000, DemoRunTime, 20260703};
    return run;
}

const CircuitRun& SecondRun()
{
    // Two flying laps of 50.5 and 51.0 s, again with the split 25 s into the first.
    static const CircuitRun run{{30000, 80500, 131500}, 55000, DemoRun2Time, 20260704};
    return run;
}

// A small deterministic generator, so every build writes the same file.
class Noise
{
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    // Uniform in [-1, 1].
    double Next()
    {
        // A 32-bit xorshift step. It maps zero to zero and no other state to zero, so a nonzero
        // seed keeps the sequence going.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The remainder is 0 to 20000, so the result moves in steps of 0.0001 and includes both -1
        // and 1.
        return double(state_ % 20001) / 10000.0 - 1.0;
    }

private:
    uint32_t state_;
};

// The part of the lap at time t (0 to 1) and the lap's length in ms; the out-lap counts as
// one lap from the start of the run.
std::pair<double, double> LapPhase(const CircuitRun& run, double t)
{
    // Returns early so that the code below can take the first boundary as already passed.
    if (t < run.laps[0])
        return {t / run.laps[0], double(run.laps[0])};
    double start = run.laps[0], length = run.laps[1] - run.laps[0];
    // The last boundary passed wins. In the first run, t = 100000 picks the lap from 86000 to
    // 136500, which gives a phase of 14000 / 50500, about 0.28.
    for (size_t i = 0; i + 1 < run.laps.size(); ++i) {
        if (t >= run.laps[i]) {
            start = run.laps[i];
            length = run.laps[i + 1] - run.laps[i];
        }
    }
    // After the final boundary no further lap is known, so the phase stays at 1 with the last
    // lap's length, and speed and yaw rate become constant.
    return {std::min(1.0, (t - start) / length), length};
}

// Speed along the circuit in m/s at time t ms: a build-up on the out-lap, then three corners
// and straights per lap.
double SpeedAt(const CircuitRun& run, double t)
{
    if (t < run.laps[0])
        return 32.0 * (1.0 - std::exp(-t / 6000.0)) + 3.0 * std::sin(t / 2500.0);
    const double p = LapPhase(run, t).first;
    // Blends from 32 m/s into the lap's own speed over the first 4 s after the out-lap. Without it
    // the speed would jump to about 41.4 m/s, the lap formula's value at phase 0.
    const double joinOutLap = std::min(1.0, (t - run.laps[0]) / 4000.0);
    // Both sines complete whole cycles in a lap, so phases 0 and 1 give the same speed and there
    // is no step at a lap boundary. The result stays within 20 and 56 m/s.
    const double lap = 38.0 + 14.0 * std::sin(2 * std::numbers::pi * 3 * p) +
                       4.0 * std::sin(2 * std::numbers::pi * 7 * p + 1.0);
    return joinOutLap * lap + (1 - joinOutLap) * 32.0;
}

// Yaw rate in rad/s: the car turns most where the circuit is slowest, one full turn a lap (a
// clockwise circuit, so always to the right).
double YawAt(const CircuitRun& run, double t)
{
    const auto [p, length] = LapPhase(run, t);
    // Uses the same sine as the main term in SpeedAt, with the opposite sign: the weight is 0
    // where that term peaks and 2 where it is lowest. Change the two together, or the car will
    // turn on the straights.
    const double weight = 1.0 - std::sin(2 * std::numbers::pi * 3 * p); // averages 1 over a lap
    // Dividing by the lap's seconds makes the yaw rate add up to one turn. A 51 s lap averages 360
    // / 51, about 7.1 degrees per second.
    return 2 * std::numbers::pi * weight / (length / 1000.0);
}

int GearAt(double speed)
{
    // One gear for each 9 m/s, from 1 to 6: 32 m/s gives 1 + 3 = gear 4, and 45 m/s or more gives
    // gear 6.
    return 1 + std::min(5, int(speed / 9.0));
}

struct Run
{
    std::vector<double> speed;    // every 10 ms
    std::vector<double> distance; // m, every 10 ms
    std::vector<double> yaw;      // rad/s, every 10 ms
};

// Fills three arrays of equal length in which index i stands for i * 10 ms. The callers depend on
// that when they turn times into indices.
Run Simulate(const CircuitRun& circuit)
{
    Run run;
    const int count = circuit.runTime / 10;
    run.speed.resize(size_t(count));
    run.distance.resize(size_t(count));
    run.yaw.resize(size_t(count));
    double metres = 0;
    for (int i = 0; i < count; ++i) {
        run.speed[size_t(i)] = SpeedAt(circuit, i * 10.0);
        run.yaw[size_t(i)] = YawAt(circuit, i * 10.0);
        // Stored before this step's travel is added, so the distance starts at 0 and sample i
        // holds the metres covered up to its own time.
        run.distance[size_t(i)] = metres;
        metres += run.speed[size_t(i)] * 0.01;
    }
    return run;
}

} // namespace

// Gives the first flying lap of the first run without the noise or glitches that DemoLogger adds
// to its samples. Yaw is in degrees per second, and distance counts from the start of the run, not
// of the lap.
DemoLapSamples DemoFlyingLap()
{
    const CircuitRun& circuit = FirstRun();
    const Run run = Simulate(circuit);
    DemoLapSamples lap;
    // Both boundaries are included: indices 3500 to 8600, which is 5101 samples.
    for (size_t i = size_t(circuit.laps[0] / 10); i <= size_t(circuit.laps[1] / 10); ++i) {
        lap.yaw.push_back(run.yaw[i] * 180.0 / std::numbers::pi);
        lap.distance.push_back(run.distance[i]);
    }
    return lap;
}

namespace {

// Estimates pedal position from the speed gained over the next 100 ms. Steady speed gives 45 %,
// and a gain of 2 m/s² gives 45 + 24 = 69 %.
double Throttle(const Run& run, size_t i)
{
    const size_t next = std::min(i + 10, run.speed.size() - 1);
    // Near the end the look-ahead shrinks, and at the last sample next equals i. The tiny addend
    // then makes this 0 / 1e-9 instead of 0 / 0, so the result is 45 %.
    const double accel = (run.speed[next] - run.speed[i]) / ((next - i) * 0.01 + 1e-9);
    return std::clamp(45.0 + accel * 12.0, 0.0, 100.0);
}

// Inverse of the water temperature table below.
const std::vector<std::pair<uint16_t, double>> WaterTable = {
    {0, -20}, {60, 20}, {120, 60}, {180, 95}, {255, 130}};

// Interpolates between the table's points, which must ascend in temperature. For 88 degrees the
// segment from 60 to 95 applies: 120 + 28 / 35 * 60 = 168. Anything above 130 gives 255.
uint8_t WaterRaw(double temperature)
{
    for (size_t k = 1; k < WaterTable.size(); ++k) {
        const auto [b0, v0] = WaterTable[k - 1];
        const auto [b1, v1] = WaterTable[k];
        if (temperature <= v1)
            return uint8_t(std::lround(b0 + (temperature - v0) / (v1 - v0) * (b1 - b0)));
    }
    return 255;
}

// The target is the full label of another node, prefix included, not its bare name. Channels use
// number 65 for their scaling or equation and number 1 for their source.
VlmRef Ref(uint16_t number, const std::string& target)
{
    return {number, target, Name};
}

VlmNode Equation(const std::string& name)
{
    VlmNode equation = Node(130, "equation:" + name);
    equation.Set(Text(Name, name)).Set(U8(1082, 1));
    // The tokens are children in the order of the expression, so the order of these codes and of
    // the constant after them matters. A coded token carries 1055 and a constant carries 1056
    // instead.
    for (uint16_t code : {40, 0, 3}) {
        VlmNode token = Node(110);
        token.Set(U16(1055, code));
        equation.Add(std::move(token));
    }
    VlmNode constant = Node(110);
    constant.Set(F64(1056, 3.6));
    equation.Add(std::move(constant));
    return equation;
}

// The logger item with everything but the data; samples when withData.
VlmNode DemoLogger(bool withData, const CircuitRun& circuit = FirstRun())
{
    VlmNode logger = LoggerNode(DemoLoggerKind,
                                withData ? std::optional<int32_t>(circuit.runTime) : std::nullopt);
    // Simulated for a setup as well. The samples are computed and then dropped by the data lambda,
    // so the setup and the recorded run get the same inputs, scalings and channels from one piece
    // of code.
    const Run run = Simulate(circuit);
    // One generator serves engine speed, lateral acceleration, pressure and yaw in turn, so an
    // extra draw or a new order changes the samples of all that follow.
    Noise noise(circuit.seed);
    // Returns indices into the 10 ms arrays, not times: a period of 50 gives 0, 5, 10 and so on.
    // Periods must be multiples of 10.
    auto every = [&](int periodMs) {
        std::vector<size_t> at;
        for (int t = 0; t < circuit.runTime; t += periodMs)
            at.push_back(size_t(t / 10));
        return at;
    };
    auto data = [&](std::vector<uint8_t> bytes) {
        return withData ? std::optional<std::vector<uint8_t>>(std::move(bytes)) : std::nullopt;
    };

    // Engine speed: 16 bits at 10 ms, 0.5 rpm per count.
    std::vector<int32_t> rpm;
    for (size_t i : every(10)) {
        // Engine rpm per m/s for each gear. Gears start at 1, so entry 0 just fills the place.
        static const double ratio[] = {0, 330, 240, 185, 150, 126, 110};
        const double v = run.speed[i];
        // Doubled because a count is 0.5 rpm. At 32 m/s in gear 4 this is 900 + 32 * 150 = 5700
        // rpm, or 11400 counts before noise.
        rpm.push_back(int32_t(std::lround((900 + v * ratio[GearAt(v)] + 25 * noise.Next()) * 2)));
    }
    // The rate index must agree with the period the samples were taken at. In this function 3 goes
    // with 10 ms, 4 with 20, 5 with 50, 6 with 100 and 9 with 1000.
    AddInput(logger, "RPM In", 3, false, data(WordSamples(rpm)));
    // Throttle: 8 bits at 20 ms.
    std::vector<uint8_t> throttle;
    // The factor 2.55 spreads 0 to 100 % over 0 to 255, the inverse of the "Throttle" scaling's
    // gain of 100 / 255.
    for (size_t i : every(20))
        throttle.push_back(uint8_t(std::lround(Throttle(run, i) * 2.55)));
    AddInput(logger, "TPS In", 4, true, data(throttle));
    // Lateral acceleration: signed 16 bits at 50 ms, 1/1000 g per count; speed times yaw rate.
    std::vector<int32_t> lateral;
    for (size_t i : every(50)) {
        const double g = run.speed[i] * run.yaw[i] / 9.81 + 0.02 * noise.Next();
        // The mask keeps the low 16 bits in two's complement, so -5 becomes 0xFFFB. The scaling
        // must be marked as signed to read it back.
        lateral.push_back(int32_t(std::lround(g * 1000)) & 0xFFFF);
    }
    AddInput(logger, "LatG In", 5, false, data(WordSamples(lateral)));
    // Water temperature: 8 bits at 1 s through a table.
    std::vector<uint8_t> water;
    // Here i counts 10 ms steps, so i * 10 is in ms. The water warms from 40 towards 88 degrees
    // and reaches about 70 after a minute.
    for (size_t i : every(1000))
        water.push_back(WaterRaw(88.0 - 48.0 * std::exp(-double(i) * 10 / 60000.0)));
    AddInput(logger, "Water In", 9, true, data(water));
    // Gear: the low three bits of a status byte at 100 ms; the upper bits carry other flags.
    std::vector<uint8_t> gear;
    // Bit 0x10 is always set and 0x40 changes every 7 s (700 steps of 10 ms). Gear 4 is therefore
    // stored as 0x14 or 0x54, and the mask 0x07 brings both back to 4.
    for (size_t i : every(100))
        gear.push_back(uint8_t(GearAt(run.speed[i]) | ((i / 700) % 2 ? 0x40 : 0) | 0x10));
    AddInput(logger, "Gear In", 6, true, data(gear));
    // Manifold pressure: 16 bits at 20 ms, 0.1 kPa per count.
    std::vector<int32_t> pressure;
    // Runs from 30 kPa with the throttle closed to 160 kPa fully open, give or take 1 kPa of
    // noise; 160 kPa is stored as 1600.
    for (size_t i : every(20))
        pressure.push_back(int32_t(std::lround((30 + Throttle(run, i) * 1.3 + noise.Next()) * 10)));
    AddInput(logger, "MAP In", 4, false, data(WordSamples(pressure)));
    // Distance: 16 bits at 50 ms in metres, with a few glitches where the wheel sensor slipped.
    std::vector<int32_t> distance;
    for (size_t i : every(50))
        distance.push_back(int32_t(run.distance[i]));
    // These are indices of 50 ms samples, so 400 is at 20 s and 4100 at 205 s. Each one lowers a
    // single sample by 7 m, and the check skips any beyond the end of a shorter run.
    for (size_t glitch : {400u, 1333u, 2600u, 4100u}) {
        if (glitch < distance.size())
            distance[glitch] = std::max(0, distance[glitch] - 7);
    }
    AddInput(logger, "Dist In", 5, false, data(WordSamples(distance)));
    // Yaw rate: signed 16 bits at 50 ms, 1/100 deg/s per count.
    std::vector<int32_t> yaw;
    for (size_t i : every(50)) {
        const double degrees = run.yaw[i] * 180.0 / std::numbers::pi + 0.2 * noise.Next();
        yaw.push_back(int32_t(std::lround(degrees * 100)) & 0xFFFF);
    }
    AddInput(logger, "Yaw In", 5, false, data(WordSamples(yaw)));

    // Each sensor carries the resolution code of the samples it reads (0: 16 bits, 1: 8 bits)
    // as a logger's setup does: the setup editor shows it and sums the card's run time from it.
    logger.Add(LinearScaling("Engine Speed", 0.5, 0, 0, false, 0.0, 8000.0));
    logger.Add(LinearScaling("Throttle", 100.0 / 255.0, 0, 1));
    logger.Add(LinearScaling("Lateral G", 0.001, 0, 0, true, -2.0, 2.0));
    VlmNode waterTable = TableScaling("Water Temp", WaterTable);
    // TableScaling sets neither the resolution code nor the limits, so they are added here. The
    // limits are the table's end points, -20 and 130.
    waterTable.Set(U8(1010, 1))
        .Set(F64(1005, WaterTable.front().second))
        .Set(F64(1006, WaterTable.back().second));
    logger.Add(std::move(waterTable));
    logger.Add(MaskScaling("Gear", 0x07));
    logger.Add(LinearScaling("Manifold Pressure", 0.1, 0, 0, false, 0.0, 250.0));
    // Works on the "Manifold Pressure" channel, which is already in kPa, hence the gain of 1: 160
    // kPa becomes a boost of 58.7.
    logger.Add(LinearScaling("Boost", 1.0, -101.3, 0, false, -100.0, 150.0));
    logger.Add(LinearScaling("Distance", 1.0, 0, 0, false, 0.0, 10000.0));
    logger.Add(LinearScaling("Yaw Rate", 0.01, 0, 0, true, -60.0, 60.0));

    logger.Add(Channel("Engine Speed", 3, "Engine Speed", "input:RPM In"));
    logger.Add(Channel("Throttle", 4, "Throttle", "input:TPS In"));
    logger.Add(Channel("Lateral G", 5, "Lateral G", "input:LatG In"));
    logger.Add(Channel("Water Temp", 9, "Water Temp", "input:Water In"));
    logger.Add(Channel("Gear", 6, "Gear", "input:Gear In"));
    logger.Add(Channel("Manifold Pressure", 4, "Manifold Pressure", "input:MAP In"));
    logger.Add(Channel("Boost", 4, "Boost", "channel:Manifold Pressure"));
    logger.Add(Channel("Distance", 5, "Distance", "input:Dist In"));

    // Speed from distance, stored as not yet calculated: the maths evaluator fills it.
    logger.Add(Equation("*EQSpeed"));
    // Built by hand because Channel would add a rate and point reference 65 at a "scaling:" label,
    // while this channel takes an equation.
    VlmNode speed = Node(107, "channel:Speed");
    speed.Set(Text(Name, "Speed")).Set(U8(1086, 0));
    speed.refs = {Ref(65, "equation:*EQSpeed"), Ref(1, "channel:Distance")};
    logger.Add(std::move(speed));
    logger.Add(Channel("Yaw Rate", 5, "Yaw Rate", "input:Yaw In"));

    // An output group naming a channel this logger does not have.
    VlmNode group = Node(110, "group:Engine");
    group.Set(Text(Name, "Engine"));
    for (const char* name : {"Water Temp", "Engine Speed", "Oil Pressure", "Throttle"}) {
        VlmNode member = Node(110);
        member.Set(Text(Name, name));
        group.Add(std::move(member));
    }
    logger.Add(std::move(group));

    if (withData) {
        // Keeps counting past the boundaries so that the split gets a label of its own: in the
        // first run the laps are markers 0 to 4 and the split is 5.
        int k = 0;
        for (int32_t mark : circuit.laps)
            logger.Add(LapMarker(k++, mark, 44, 1));
        // Recorded after the others: the lap list sorts markers by time.
        logger.Add(LapMarker(k, circuit.split, 44, 2));
    }
    return logger;
}

} // namespace

// The kind becomes the number of the node itself. Without a run time the value is left out, not
// written as zero, as in a setup.
VlmNode LoggerNode(uint16_t kind, std::optional<int32_t> runTime)
{
    VlmNode logger = Node(kind, "logger");
    logger.Set(Text(Name, "Zoki"));
    if (runTime)
        logger.Set(I32(1018, *runTime));
    return logger;
}

// Adds up to three sibling nodes tied together by the same name: the input, its rate and its
// samples. The samples must already be in the width eightBit states, as nothing here converts
// them. No samples means no data node, whereas an empty vector still adds one.
void AddInput(VlmNode& logger, const std::string& name, uint8_t rateIndex, bool eightBit,
              std::optional<std::vector<uint8_t>> samples)
{
    VlmNode input = Node(100, "input:" + name);
    input.Set(Text(Name, name));
    logger.Add(std::move(input));
    VlmNode rate = Node(133, "rate:" + name);
    rate.Set(Text(Name, name)).Set(U8(1010, eightBit ? 1 : 0)).Set(U8(1050, rateIndex));
    logger.Add(std::move(rate));
    if (samples) {
        VlmNode data = Node(135, "data:" + name);
        data.Set(Text(Name, name));
        data.data = std::move(*samples);
        logger.Add(std::move(data));
    }
}

// Optional settings that are not given are left out of the node instead of being written with a
// default, and an unsigned scaling is one without value 1009.
VlmNode LinearScaling(const std::string& name, double gain, double offset,
                      std::optional<uint8_t> byteSelect, bool isSigned,
                      std::optional<double> minimum, std::optional<double> maximum)
{
    VlmNode scaling = Node(101, "scaling:" + name);
    scaling.Set(Text(Name, name)).Set(F64(1011, gain)).Set(F64(1012, offset));
    if (byteSelect)
        scaling.Set(U8(1010, *byteSelect));
    if (isSigned)
        scaling.Set(U8(1009, 1));
    if (minimum)
        scaling.Set(F64(1005, *minimum));
    if (maximum)
        scaling.Set(F64(1006, *maximum));
    return scaling;
}

VlmNode TableScaling(const std::string& name,
                     const std::vector<std::pair<uint16_t, double>>& points)
{
    VlmNode scaling = Node(102, "scaling:" + name);
    scaling.Set(Text(Name, name));
    // Points are written in the order given, with no sorting.
    for (const auto& [raw, value] : points) {
        VlmNode point = Node(108);
        point.Set(U16(1025, raw)).Set(F64(1031, value));
        scaling.Add(std::move(point));
    }
    return scaling;
}

VlmNode MaskScaling(const std::string& name, std::optional<uint16_t> mask, double gain,
                    double offset)
{
    VlmNode scaling = Node(126, "scaling:" + name);
    scaling.Set(Text(Name, name)).Set(F64(1011, gain)).Set(F64(1012, offset));
    if (mask)
        scaling.Set(U16(1048, *mask));
    return scaling;
}

// The scaling is given by bare name and gets its prefix here, but the source needs its full label,
// since it may be an "input:" or another "channel:".
VlmNode Channel(const std::string& name, uint8_t rateIndex, const std::string& scaling,
                const std::string& source)
{
    VlmNode channel = Node(107, "channel:" + name);
    channel.Set(Text(Name, name)).Set(U8(1050, rateIndex));
    channel.refs = {Ref(65, "scaling:" + scaling), Ref(1, source)};
    return channel;
}

VlmNode LapMarker(int index, int32_t time, uint8_t code, std::optional<uint8_t> mode)
{
    VlmNode marker = Node(137, "marker:" + std::to_string(index));
    // The date stamp of the pass: 3 July 2026, 14:05 plus the run time.
    const int32_t seconds = time / 1000;
    // A marker at 136500 ms is 136 s and 500 ms, so it is stamped 14:07:16.500. Minutes are not
    // carried into the hour, so times must stay below 55 minutes.
    marker.Set(U16(1067, uint16_t(time % 1000)))
        .Set(U8(1068, uint8_t(seconds % 60)))
        .Set(U8(1069, uint8_t(5 + seconds / 60)))
        .Set(U8(1070, 14))
        .Set(U8(1071, 3))
        .Set(U8(1072, 7))
        .Set(U16(1073, 2026))
        .Set(U8(1074, code))
        .Set(I32(1018, time));
    if (mode)
        marker.Set(U8(1097, *mode));
    return marker;
}

// Writes each value as two bytes, high byte first: 11400 is 0x2C88 and becomes 2C 88. Just the low
// 16 bits are kept, so -5 gives FF FB with or without a mask by the caller.
std::vector<uint8_t> WordSamples(const std::vector<int32_t>& values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 2);
    for (int32_t v : values) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

VlmNode DemoRunTree()
{
    VlmNode root = Node(0, "root");
    VlmNode notes = Node(138, "notes");
    notes.Set(Text(1135, "Demo run: out-lap and four flying laps of the club circuit, dry, "
                         "21 C. Wheel-speed distance sensor slipped a few times."));
    root.Add(std::move(notes));
    root.Add(DemoLogger(true));
    return root;
}

VlmNode DemoRun2Tree()
{
    VlmNode root = Node(0, "root");
    VlmNode notes = Node(138, "notes");
    notes.Set(Text(1135, "Demo run 2: out-lap and two flying laps of the club circuit, dry, "
                         "23 C."));
    root.Add(std::move(notes));
    root.Add(DemoLogger(true, SecondRun()));
    return root;
}

VlmNode DemoSetupTree()
{
    VlmNode root = Node(0, "root");
    root.Add(DemoLogger(false));
    return root;
}

bool WriteDemoLogFiles(const std::string& folder, DemoLogPaths& paths)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path base = std::filesystem::absolute(folder, error);
    if (error)
        return false;
    // The paths are filled in before anything is written, so they are set even when a write fails.
    paths.run = (base / DemoRunName).string();
    paths.setup = (base / DemoSetupName).string();
    paths.run2 = (base / DemoRun2Name).string();
    paths.maths = (base / DemoMathsName).string();
    paths.alarms = (base / DemoAlarmsName).string();
    // Stops at the first file that fails; those written before it stay in the folder.
    return WriteVelmoraTree(DemoRunTree(), paths.run) &&
           WriteVelmoraTree(DemoSetupTree(), paths.setup) &&
           WriteVelmoraTree(DemoRun2Tree(), paths.run2) &&
           WriteVelmoraTree(DemoMathsTree(), paths.maths) &&
           WriteVelmoraTree(DemoAlarmsTree(), paths.alarms);
}

VlmNode DemoAlarmsTree()
{
    struct Condition
    {
        const char* channel;
        uint8_t direction; // 1 below, 2 above
        double limit;
    };
    struct Alarm
    {
        const char* name;
        Condition first;
        uint8_t join; // 0 none, 1 AND, 2 OR
        // Left empty when join is 0. Its channel is then a null pointer, so it must not be passed
        // on to the condition lambda.
        Condition second;
    };
    const Alarm alarms[] = {
        {"High revs", {"Engine Speed", 2, 6700}, 0, {}},
        {"Hot water", {"Water Temp", 2, 85}, 0, {}},
        {"Lugging", {"Throttle", 2, 90}, 1, {"Engine Speed", 1, 3000}},
        {"Boost or revs", {"Boost", 2, 55}, 2, {"Engine Speed", 2, 6900}},
        {"Oil pressure", {"Oil Pressure", 1, 1.5}, 0, {}},
    };
    auto condition = [](const Condition& c, std::optional<uint8_t> join) {
        VlmNode item = Node(110);
        item.Set(Text(1002, c.channel)).Set(U8(1057, c.direction)).Set(F64(1056, c.limit));
        if (join)
            item.Set(U8(1058, *join));
        return item;
    };
    VlmNode root = Node(0, "root");
    for (const Alarm& a : alarms) {
        VlmNode alarm = Node(131);
        alarm.Set(Text(1002, a.name));
        // The join code sits on the first condition, even when it is 0, and the second carries
        // none. "Lugging" has 1 (AND) on its throttle condition, followed by engine speed below
        // 3000.
        alarm.Add(condition(a.first, a.join));
        if (a.join != 0)
            alarm.Add(condition(a.second, {}));
        root.Add(std::move(alarm));
    }
    return root;
}

VlmNode DemoMathsTree()
{
    struct Element
    {
        // Zero or more is written as a token code and value is ignored; below zero, value is
        // written and the code is not.
        int code; // -1: a constant
        double value;
        // The channel that feeds this element, or null for operators and constants.
        const char* input;
    };
    struct Equation
    {
        const char* name;
        std::vector<Element> elements;
    };
    const Equation equations[] = {
        {"Throttle Smooth", {{43, 0, nullptr}, {-1, 9, nullptr}, {0, 0, "Throttle"}}},
        {"Throttle Load",
         {{0, 0, "Throttle Smooth"},
          {3, 0, nullptr},
          {0, 0, "Engine Speed"},
          {4, 0, nullptr},
          {-1, 1000, nullptr}}},
    };
    // A reference as the library editor writes it: number, target type and target name.
    auto reference = [](uint16_t number, uint16_t type, const std::string& name) {
        // Here a reference is a child node holding the target's type and name, unlike the label
        // references in the logger trees.
        VlmNode ref = Node(112);
        ref.Set(U16(1052, number)).Set(U16(1024, type)).Set(Text(1002, name));
        return ref;
    };
    VlmNode root = Node(0, "root");
    for (const auto& e : equations) {
        VlmNode equation = Node(130);
        equation.Set(Text(1002, std::string("*EQ") + e.name))
            .Set(U8(1082, 1))
            .Set(F64(1087, 0))
            .Set(F64(1088, 65535));
        for (const auto& element : e.elements) {
            VlmNode token = Node(110);
            if (element.code < 0)
                token.Set(F64(1056, element.value));
            else
                token.Set(U16(1055, uint16_t(element.code)));
            equation.Add(std::move(token));
        }
        root.Add(std::move(equation));
    }
    // A second pass adds one channel per equation, after all the equations. The "*EQ" prefix must
    // be the same in both passes, or the channel would name an equation that is not there.
    for (const auto& e : equations) {
        VlmNode channel = Node(107);
        channel.Set(Text(1002, e.name));
        channel.Add(reference(65, 130, std::string("*EQ") + e.name));
        uint16_t number = 0;
        // Inputs are numbered from 1 in the order they appear in the equation. For "Throttle
        // Load", "Throttle Smooth" is 1 and "Engine Speed" is 2.
        for (const auto& element : e.elements)
            if (element.input)
                channel.Add(reference(++number, 107, element.input));
        root.Add(std::move(channel));
    }
    return root;
}

// Differs for every input, because n moves it by 16 and the added part stays below 8. Input 9
// gives 0x1000 + 144 + 1 = 0x1091.
uint16_t SetupFileInputWord(int n)
{
    return uint16_t(0x1000 + 16 * n + (n % 8));
}

uint8_t SetupFileInputFlag(int n)
{
    return uint8_t(n % 2);
}

VlmNode DataFileWithSetupTree(uint16_t loggerType, const std::string& description)
{
    VlmNode root = Node(0, "root");
    VlmNode notes = Node(138, "notes");
    notes.Set(Text(1135, description));
    root.Add(std::move(notes));

    VlmNode logger = LoggerNode(loggerType, 10000);
    logger.Set(U8(1050, 0x05));
    // The count depends on the logger type and must not fall below 6, because the channels further
    // down refer to "In 1" to "In 6".
    const int inputs = loggerType == 3 || loggerType == 10 ? 154 : loggerType == 12 ? 109 : 8;
    for (int n = 1; n <= inputs; ++n) {
        const std::string name = "In " + std::to_string(n);
        VlmNode input = Node(100, "input:" + name);
        // Value 1015 rises by 2 per input from 0xFC00, so "In 154" gets 0xFD32.
        input.Set(Text(Name, name))
            .Set(U16(1015, uint16_t(0xFC00 + 2 * (n - 1))))
            .Set(U16(1059, SetupFileInputWord(n)))
            .Set(U8(1083, SetupFileInputFlag(n)));
        logger.Add(std::move(input));
    }
    logger.Add(LinearScaling("Engine Speed", 0.5, 0, {}, false, 0.0, 8000.0));
    logger.Add(TableScaling("Water Temp", WaterTable));
    logger.Add(MaskScaling("Gear", 0x07));
    VlmNode equation = Equation("Speed kmh");
    // Channel puts "scaling:" before the name it is given, so the equation is relabelled to be
    // found by the "Speed kmh" channel.
    equation.label = "scaling:Speed kmh";
    logger.Add(std::move(equation));
    VlmNode status = Node(120, "scaling:Logger Status");
    status.Set(Text(Name, "Logger Status"));
    VlmNode bit = Node(110);
    bit.Set(U16(1054, 1)).Set(U16(1048, 1)).Set(Text(1007, "Card In"));
    status.Add(std::move(bit));
    logger.Add(std::move(status));
    VlmNode text = Node(125, "scaling:8 byte string");
    text.Set(Text(Name, "8 byte string")).Set(U16(1041, 8));
    logger.Add(std::move(text));

    // Only the first two inputs get samples, four 16-bit words each; the others are declared
    // without data.
    for (int k = 1; k <= 2; ++k) {
        VlmNode data = Node(135);
        data.Set(Text(Name, "In " + std::to_string(k)));
        data.data = WordSamples({1, 2, 3, 4});
        logger.Add(std::move(data));
    }
    logger.Add(LapMarker(0, 5000, 44, {}));
    logger.Add(Node(106)).Set(U8(6000, 1));
    logger.Add(Node(147)).Set(U8(6001, 2));

    logger.Add(Channel("Engine Speed", 3, "Engine Speed", "input:In 1"));
    logger.Add(Channel("Water Temp", 9, "Water Temp", "input:In 2"));
    logger.Add(Channel("Gear", 6, "Gear", "input:In 3"));
    logger.Add(Channel("Throttle", 4, "Engine Speed", "input:In 4")).Set(U8(1086, 1));
    logger.Add(Channel("Speed kmh", 5, "Speed kmh", "input:In 1")).Set(U8(1086, 1));
    logger.Add(Channel("Logger Status", 9, "Logger Status", "input:In 5")).DropValue(1050);
    for (int k = 0; k < 2; ++k) {
        VlmNode ecu = Channel("ECU String 1", 9, "8 byte string", "input:In 6");
        // Both channels keep the same name value, so the number added to the label is what tells
        // them apart within the tree.
        ecu.label = "channel:ECU String 1/" + std::to_string(k);
        // Channel always writes a rate, so it has to be taken out again for a channel without one.
        ecu.DropValue(1050);
        logger.Add(std::move(ecu));
    }
    root.Add(std::move(logger));
    return root;
}

bool WriteDataFileWithSetup(const std::string& path, uint16_t loggerType,
                            const std::string& description)
{
    return WriteVelmoraTree(DataFileWithSetupTree(loggerType, description), path);
}

VlmNode TestLogTree(const TestLogContents& contents)
{
    VlmNode root = Node(0, "root");
    VlmNode logger = LoggerNode(DemoLoggerKind, contents.runTime);
    for (const TestChannel& c : contents.channels) {
        // A maths channel stores its finished values under its own name, so it gets no input, rate
        // node or scaling, and the loop moves on before those are made. Missing limits become 0
        // and 100.
        if (c.scaling == TestChannel::Scaling::Maths) {
            VlmNode channel = Node(107, "channel:" + c.name);
            channel.Set(Text(Name, c.name)).Set(U8(1050, c.rateIndex)).Set(U8(1086, 1));
            channel.Set(F64(1005, c.minimum.value_or(0))).Set(F64(1006, c.maximum.value_or(100)));
            logger.Add(std::move(channel));
            VlmNode data = Node(135, "data:" + c.name);
            data.Set(Text(Name, c.name));
            std::vector<uint8_t> bytes;
            for (double v : c.values) {
                const auto bits = std::bit_cast<uint64_t>(v);
                // Eight bytes per value, low byte first whatever the host's byte order, the
                // opposite of WordSamples. 1.0 becomes six zero bytes, then F0 and 3F.
                for (int k = 0; k < 8; ++k)
                    bytes.push_back(uint8_t(bits >> (8 * k)));
            }
            data.data = std::move(bytes);
            logger.Add(std::move(data));
            continue;
        }
        const std::string input = c.name + " In";
        std::vector<uint8_t> bytes;
        // Eight-bit samples keep the low byte of each raw value, so -1 is stored as 0xFF.
        if (c.eightBit) {
            for (int32_t v : c.raw)
                bytes.push_back(uint8_t(v));
        } else {
            bytes = WordSamples(c.raw);
        }
        AddInput(logger, input, c.rateIndex, c.eightBit, std::move(bytes));
        switch (c.scaling) {
        case TestChannel::Scaling::Table: {
            VlmNode table = TableScaling(c.name, c.table);
            if (c.minimum)
                table.Set(F64(1005, *c.minimum));
            if (c.maximum)
                table.Set(F64(1006, *c.maximum));
            logger.Add(std::move(table));
            break;
        }
        case TestChannel::Scaling::Mask:
            logger.Add(MaskScaling(c.name, c.mask, c.gain, c.offset));
            break;
        default:
            logger.Add(
                LinearScaling(c.name, c.gain, c.offset, {}, c.isSigned, c.minimum, c.maximum));
            break;
        }
        // Input, scaling and channel labels all derive from c.name, so two channels of the same
        // name in one log would share their labels.
        logger.Add(Channel(c.name, c.rateIndex, c.name, "input:" + input));
    }
    int k = 0;
    // Markers are labelled and written in the order given, not sorted by time, so a test can
    // supply them out of order.
    for (const TestMarker& m : contents.markers)
        logger.Add(LapMarker(k++, m.time, m.source, m.mode));
    root.Add(std::move(logger));
    return root;
}

bool WriteTestLog(const std::string& path, const TestLogContents& contents)
{
    return WriteVelmoraTree(TestLogTree(contents), path);
}

} // namespace qyr::samples
