// The telemetry objects, window and identifier packing against their bare look-ups, on a
// definition with three full serial streams (32 slots with word flags), CAN channels 1 to 4
// of eight messages each (identifiers in two options, extended ones in four) and receive
// channel 1:
//   build    the twelve objects built and every transmit identifier read, 1,000 times
//   lookup   the same option names only looked up, 1,000 times                (aim: build < 1 ms)
//   open     the window opened, shown and OK pressed without a change, 100 times
//   objects  the twelve objects alone, 100 times                            (aim: open < 50 ms)
//   show     the eight messages of channel 1 shown and stored, 1,000 times in each form
//   packing  the same identifiers read and written through CANIDMgr alone       (aim: <= 3x)
//   widgets  the same combo rows, identifier and rate texts set and read back on plain widgets
//            of the same kinds, shown, without the window (what any page showing them costs)
// Times are processor time of the running thread, the best of five runs.
#include "bench/BenchClock.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TTelemetryForm.h"
#include "calprog/setup/tests/TelemetryFixture.h"
#include "common/components/VEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <cstdio>

namespace {

using qyr::bench::BestOf;
using qyr::setup::CANIDMgr;
using qyr::setup::TelemetrySet;

std::vector<std::string> Names(const Ini<Stdcom>& d)
{
    std::vector<std::string> names;
    for (int i = 0; i < d.OptionCount(); ++i)
        names.push_back(d.GetOption(i)->Name());
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    telemetry::Definition def;
    std::vector<int> codes;
    for (int i = 0; i < 32; ++i)
        codes.push_back(def.Param("P" + std::to_string(i), i, i % 2 == 0));
    for (int n = 1; n <= 3; ++n)
        def.AddStream(n, 32, codes, true);
    for (int n = 1; n <= 4; ++n)
        for (int mm = 1; mm <= 8; ++mm)
            def.AddMessage(n, mm, 0x100 + mm, true, mm % 2 == 0, 10);
    def.AddReceive(1, 1, 0x321, 0x7F0);
    def.Fill();
    const std::vector<std::string> names = Names(*def.d);

    const double build = BestOf([&] {
        for (int i = 0; i < 1000; ++i) {
            const TelemetrySet set = TelemetrySet::Build(qyr::model::CurrentCalibration());
            int sum = 0;
            for (const auto& channel : set.can)
                for (const auto& m : channel->messages)
                    sum += m->id;
            if (sum == 0)
                std::puts("?");
        }
    });
    const double lookup = BestOf([&] {
        for (int i = 0; i < 1000; ++i)
            for (const std::string& name : names)
                if (qyr::model::OptionIndexByName(*def.d, name, true) < 0)
                    std::puts("?");
    });
    std::printf("build   %9.3f ms (%.3f ms a build)\nlookup  %9.3f ms\nratio   %9.2f\n", build,
                build / 1000, lookup, build / lookup);

    const double open = BestOf([&] {
        for (int i = 0; i < 100; ++i) {
            qyr::setup::TTelemetryForm form(nullptr, qyr::model::CurrentCalibration(),
                                            qyr::services::SetupContextOf(qyr::services::Hosts()));
            form.show();
            form.OKButtonClick();
        }
    });
    const double objects = BestOf([&] {
        for (int i = 0; i < 100; ++i)
            TelemetrySet::Build(qyr::model::CurrentCalibration());
    });
    std::printf("open    %9.3f ms (%.3f ms an opening)\nobjects %9.3f ms\nratio   %9.2f\n", open,
                open / 100, objects, open / objects);

    qyr::setup::TTelemetryForm form(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    form.show();
    form.PageControl->setCurrentWidget(form.CANTabSheet);
    const double shown = BestOf([&] {
        for (QRadioButton* bit : {form.Bit11, form.Bit16}) {
            bit->click();
            for (int i = 0; i < 1000; ++i)
                for (int m = 1; m <= 8; ++m)
                    form.CANMsgSpin->setValue(m); // stores the message left, shows m
        }
    });
    const CANIDMgr ids(qyr::model::CurrentCalibration(), 1, true);
    const double packing = BestOf([&] {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 1000; ++i)
                for (int m = 0; m < 8; ++m)
                    ids.WriteStandard(m, unsigned(ids.ReadStandard(m)));
    });
    std::printf("show    %9.3f ms\npacking %9.3f ms\nratio   %9.2f\n", shown, packing,
                shown / packing);

    // What each message shows, as the page showed it.
    struct Shown
    {
        std::array<int, 8> rows{};
        QString id;
        QString rate;
    };
    std::vector<Shown> messages;
    for (int m = 1; m <= 8; ++m) {
        form.CANMsgSpin->setValue(m);
        Shown shownMessage;
        for (int tag = 0; tag < 8; ++tag)
            shownMessage.rows[std::size_t(tag)] = form.ParamCBs[std::size_t(tag)]->currentIndex();
        shownMessage.id = form.CANIDEdit->text();
        shownMessage.rate = form.CANRateEdit->text();
        messages.push_back(shownMessage);
    }
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    std::array<QComboBox*, 8> combos{};
    for (auto& combo : combos) {
        combo = new QComboBox(&page);
        for (int row = 0; row < form.ParamCBs[0]->count(); ++row)
            combo->addItem(form.ParamCBs[0]->itemText(row), form.ParamCBs[0]->itemData(row));
        layout->addWidget(combo);
    }
    auto* id = new QLineEdit(&page);
    auto* rate = new QLineEdit(&page);
    layout->addWidget(id);
    layout->addWidget(rate);
    page.show();
    const double widgets = BestOf([&] {
        int sum = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < 1000; ++i)
                for (const Shown& m : messages) {
                    for (std::size_t tag = 0; tag < 8; ++tag)
                        combos[tag]->setCurrentIndex(m.rows[tag]);
                    id->setText(m.id);
                    rate->setText(m.rate);
                    for (QComboBox* combo : combos)
                        sum += combo->currentData().toInt();
                    sum += int(id->text().size() + rate->text().size());
                }
        if (sum == 0)
            std::puts("?");
    });
    std::printf("widgets %9.3f ms\nratio   %9.2f (show against the same widgets set directly)\n",
                widgets, shown / widgets);
    return 0;
}
