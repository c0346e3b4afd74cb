#pragma once

// Telemetry definitions built in code: options laid out one byte (or word) each from address
// 0x10 on, live parameters of 8 and 16 bits, option lists for the choices.
#include "calprog/model/IniMap.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/setup/ParamCodes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace telemetry {

class Definition : public writes::Calibration
{
public:
    // Room for every stream and channel.
    Definition() { d->SetRegion(0, fixture::MakeRegion(0, 0, 0x1000)); }

    // An option in its own byte (or word), holding raw once the image exists.
    int Opt(const std::string& name, int raw = 0, uint32_t mask = 0, bool word = false)
    {
        const int at = next;
        next += word ? 2 : 1;
        return At(name, at, raw, mask, word);
    }
    // An option at a given address; a word option with a mask is not a bit field.
    int At(const std::string& name, int at, int raw = 0, uint32_t mask = 0, bool word = false)
    {
        ComConst<Stdcom> c = fixture::Item(name, word ? writes::Word(at >> 8, at & 0xFF)
                                                      : writes::Byte(at >> 8, at & 0xFF));
        c.BitField = mask != 0 && !word;
        c.Mask = mask;
        AddOption(std::make_unique<Option<Stdcom>>(c));
        const int index = d->OptionCount() - 1;
        values.push_back({index, raw});
        return index;
    }
    // Sets the listed values into the image (made now).
    void Fill()
    {
        Image();
        for (const auto& [index, raw] : values)
            if (raw)
                Image().WriteOption(*d->GetOption(index), raw, -1);
        values.clear();
    }
    // A live parameter at page 0x11, address low; its comm code.
    int Param(const std::string& name, int low, bool word = false)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, word ? writes::Word(0x11, low) : writes::Byte(0x11, low));
        auto param = std::make_unique<qyr::model::Param<Stdcom>>(p);
        const int code = qyr::setup::CommCode(*param);
        const int n = d->ParamCount();
        d->SetParamCount(n + 1);
        d->SetParam(n, std::move(param));
        return code;
    }
    // Gives the option a list of texts with values 0, 1, 2...
    void List(int option, const std::vector<std::string>& texts)
    {
        auto list = std::make_unique<OptionList>();
        for (std::size_t i = 0; i < texts.size(); ++i)
            list->Add(texts[i], int(i));
        const int n = d->OptionListCount();
        d->SetOptionListCount(n + 1);
        d->SetOptionList(n, std::move(list));
        auto* item = d->GetOption(option);
        item->SetOptionListIndex(int16_t(n));
        item->SetOptionList(d->GetOptionList(n));
    }
    int Raw(int option)
    {
        int raw = 0;
        Image().ReadOption(*d->GetOption(option), raw);
        return raw;
    }

    static std::string Name(const char* format, int a, int b = 0)
    {
        char text[64];
        std::snprintf(text, sizeof text, format, a, b);
        return text;
    }

    // Serial stream n: count, slots 1..slots with codes, word flags when words.
    struct Stream
    {
        int count = -1;
        std::vector<int> data;
        std::vector<int> words;
    };
    Stream AddStream(int n, int count, const std::vector<int>& codes, bool words)
    {
        Stream s;
        s.count = Opt(Name("Tele%d Count", n), count);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const std::string slot = Name("Tele%d Data%.2d", n, int(i) + 1);
            s.data.push_back(Opt(slot, codes[i], 0, true));
            if (words)
                s.words.push_back(Opt(slot + " Word", codes[i] & 0x2000 ? 1 : 0));
        }
        return s;
    }

    // Transmit message mm of channel n: W1..W4, the B options asked for, the identifier in
    // two options (b10-03 in a byte, b02-00 in the top bits of the next), Ext and rate.
    void AddMessage(int n, int mm, int id, bool bytes = false, bool ext = false, int rate = -1)
    {
        for (int k = 1; k <= 4; ++k) {
            Opt(Name("CTele%d M%.2dW", n, mm) + std::to_string(k), 0, 0, true);
            if (bytes)
                Opt(Name("CTele%d M%.2dB", n, mm) + std::to_string(2 * k), 0, 0, true);
        }
        Opt(Name("CTele%d ID%.2d b10-03", n, mm), (id >> 3) & 0xFF);
        Opt(Name("CTele%d ID%.2d b02-00", n, mm), (id & 7) << 5, 0xE0);
        if (ext) {
            Opt(Name("CTele%d ID%.2d Ext", n, mm), 0, 0x01);
            Opt(Name("CTele%d ID%.2dX b28-21", n, mm), 0);
            Opt(Name("CTele%d ID%.2dX b20-13", n, mm), 0);
            Opt(Name("CTele%d ID%.2dX b12-05", n, mm), 0);
            Opt(Name("CTele%d ID%.2dX b04-00", n, mm), 0, 0xF8);
        }
        if (rate >= 0)
            Opt(Name("CTele%d Rate%.2d", n, mm), rate);
    }

    // Receive message mm of channel n: identifier and mask, each in two options, and the Ext
    // flags.
    void AddReceive(int n, int mm, int id, int mask)
    {
        Opt(Name("CAN%d RXID%.2d b10-03", n, mm), (id >> 3) & 0xFF);
        Opt(Name("CAN%d RXID%.2d b02-00", n, mm), (id & 7) << 5, 0xE0);
        Opt(Name("CAN%d RXIDM%.2d b10-03", n, mm), (mask >> 3) & 0xFF);
        Opt(Name("CAN%d RXIDM%.2d b02-00", n, mm), (mask & 7) << 5, 0xE0);
        Opt(Name("CAN%d RXID%.2d Ext", n, mm), 0, 0x01);
        Opt(Name("CAN%d RXIDM%.2d Ext", n, mm), 0, 0x01);
    }

private:
    int next = 0x10;
    std::vector<std::pair<int, int>> values;
};

} // namespace telemetry
