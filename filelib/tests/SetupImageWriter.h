/*
 * Builds setup images and data files in memory. The constructor makes a zeroed image with a
 * signature, the chained setters patch fields inside it at offsets from the logger layout helpers,
 * and the recording setters gather a tail and samples beside it. Bytes() joins the three parts.
 * Defaults() overwrites the sensor and table slots, so it has to come before calls that fill
 * single ones.
 */
#pragma once

// Writes Yabe and Xune setup images and data files field by field for the tests.
#include "filelib/SetupImage.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

class SetupImageWriter
{
public:
    explicit SetupImageWriter(const std::string& signature = "Yabe v1.00 STUP file")
        : image(logger::kSetupImageSize, 0)
    {
        // At most 20 bytes are copied, so a longer signature cannot spill into the 0x1A at offset
        // 20; a shorter one is followed by zeros.
        std::memcpy(image.data(), signature.data(), signature.size() < 20 ? signature.size() : 20);
        image[20] = 0x1A;
    }

    // Fills every sensor and table slot as the setup exports leave unused ones.
    SetupImageWriter& Defaults()
    {
        for (int s = 1; s <= logger::kSensorSlotCount; ++s)
            Sensor(s, "Sensor " + std::to_string(s), 0, 1.0f, 0.0f, 0.0f, 65535.0f);
        for (int t = 1; t <= logger::kTableSlotCount; ++t)
            Table(t, "Table " + std::to_string(t), {}, 1.0f);
        return *this;
    }

    SetupImageWriter& Name(size_t offset, const std::string& name)
    {
        // Neither clears the field nor ends the name: a longer name is cut at the field size, a
        // shorter one leaves the bytes behind it as they were. Sensor() and Table() therefore zero
        // the field first.
        std::memcpy(image.data() + offset, name.data(),
                    name.size() < logger::kNameField ? name.size() : logger::kNameField);
        return *this;
    }
    SetupImageWriter& Channel(int c, const std::string& name, uint8_t sensor)
    {
        Name(logger::ChannelSlot(c), name);
        image[logger::ChannelSlot(c) + logger::kNameField] = sensor;
        return *this;
    }
    SetupImageWriter& Sensor(int s, const std::string& name, uint8_t type, float c0, float c1,
                             float c2, float c3)
    {
        const size_t at = logger::SensorSlot(s);
        std::memset(image.data() + at, 0, logger::kNameField);
        Name(at, name);
        image[at + logger::kSensorType] = type;
        const float c[4] = {c0, c1, c2, c3};
        for (int i = 0; i < 4; ++i)
            logger::PutF32(image.data() + at + logger::kSensorCoefficients + 4 * i, c[i]);
        return *this;
    }
    SetupImageWriter& Table(int t, const std::string& name,
                            const std::vector<std::pair<uint16_t, int16_t>>& points, float scale)
    {
        const size_t at = logger::TableSlot(t);
        // Clears the whole slot, so a table written again with fewer points keeps none of its old
        // ones.
        std::memset(image.data() + at, 0, logger::kTableSlotSize);
        Name(at, name);
        // The x values and the y values lie in two separate arrays, point i at 2 * i in each.
        // Points after the twentieth are dropped.
        for (size_t i = 0; i < points.size() && i < 20; ++i) {
            logger::PutU16(image.data() + at + logger::kTableX + 2 * i, points[i].first);
            logger::PutU16(image.data() + at + logger::kTableY + 2 * i,
                           static_cast<uint16_t>(points[i].second));
        }
        logger::PutF32(image.data() + at + logger::kTableScale, scale);
        return *this;
    }
    // Group k (1..60); the group count follows the highest group written.
    SetupImageWriter& Group(int k, uint8_t channel, uint8_t rate)
    {
        image[logger::GroupSlot(k)] = channel;
        image[logger::GroupSlot(k) + 1] = rate;
        // The count only rises here: group 3 and then group 1 leave it at 3.
        if (image[logger::kGroupCount] < k)
            image[logger::kGroupCount] = static_cast<uint8_t>(k);
        return *this;
    }
    SetupImageWriter& GroupCount(uint8_t count)
    {
        // Sets the count whatever groups are written. Call it after Group(), which would raise a
        // lower count again.
        image[logger::kGroupCount] = count;
        return *this;
    }
    SetupImageWriter& Address(int k, uint8_t b0, uint8_t b1, uint8_t b2)
    {
        const size_t at = logger::RecordAddress(k);
        image[at] = b0;
        image[at + 1] = b1;
        image[at + 2] = b2;
        return *this;
    }

    // Data file tail: recording time, lap markers, and samples at absolute offsets.
    SetupImageWriter& Recording(uint16_t minutes, uint16_t millis)
    {
        // The tail opens with five bytes, two 16-bit times and the marker count, made by whichever
        // of Recording() and Marker() comes first.
        if (tail.size() < 5)
            tail.resize(5, 0);
        logger::PutU16BE(tail.data(), minutes);
        logger::PutU16BE(tail.data() + 2, millis);
        return *this;
    }
    SetupImageWriter& Marker(const std::vector<uint8_t>& entry)
    {
        if (tail.size() < 5)
            tail.resize(5, 0);
        // Counts entries, not bytes. The count is a single byte, so a 256th marker would bring it
        // back to 0.
        tail[4] = static_cast<uint8_t>(tail[4] + 1);
        tail.insert(tail.end(), entry.begin(), entry.end());
        return *this;
    }
    SetupImageWriter& Samples(size_t offset, const std::vector<uint8_t>& bytes)
    {
        samples.emplace_back(offset, bytes);
        return *this;
    }

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out = image;
        out.insert(out.end(), tail.begin(), tail.end());
        // Samples go in last and in the order added, so a later one overwrites an earlier one, or
        // the image and tail where its offset falls inside them. Offsets count from the start of
        // the file, and gaps are filled with zeros.
        for (const auto& [offset, bytes] : samples) {
            if (out.size() < offset + bytes.size())
                out.resize(offset + bytes.size(), 0);
            std::memcpy(out.data() + offset, bytes.data(), bytes.size());
        }
        return out;
    }

    std::vector<uint8_t> image;
    std::vector<uint8_t> tail;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> samples;
};

} // namespace velmora::test
