#pragma once
// The actions that send the selected detector something made of the device panel (a
// write, a calibration command, the current output), as the user starts them: the
// tests of who may be sent what run each of them.

#include "app/UnitMain.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QToolButton>

#include <functional>
#include <vector>

namespace sdv::test {

struct PanelAction {
    const char* Name;
    std::function<void(TFormMain&)> Act;
};

inline const std::vector<PanelAction>& PanelActions()
{
    static const std::vector<PanelAction> actions{
        {"option write", [](TFormMain& f) { f.SpBtSetOptions->click(); }},
        {"address write", [](TFormMain& f) { f.ActWriteAddrExecute(); }},
        {"range write", [](TFormMain& f) { f.EditURVKeyDown(f.EditURV, 13, {}); }},
        {"zero", [](TFormMain& f) { f.ActZeroExecute(); }},
        {"zero of the button panel", [](TFormMain& f) { f.ActZero2Execute(); }},
        {"reset", [](TFormMain& f) { f.ActInitExecute(); }},
        {"span", [](TFormMain& f) { f.SendSpan(500); }},
        {"current output held", [](TFormMain& f) { f.ChBoxCurrFix->click(); }},
        {"20 mA", [](TFormMain& f) { f.RBt20mA->setChecked(true); }},
        {"correction", [](TFormMain& f) { f.ActWriteCurrExecute(); }},
    };
    return actions;
}

}  // namespace sdv::test
