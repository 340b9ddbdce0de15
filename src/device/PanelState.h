#pragma once
// TPanelState: the device panel as plain data. Every property of a control that the
// decoding of a register block reads or writes, plus the fields of the main window it
// keeps (the catalogue in use, the unit shown, HideRow1). The window copies its
// controls into a TPanelState, the decoding works on the copy, and the window sets
// back what changed; a program without windows keeps the panel in this form only.
//
// Limits of the spin edits are 32-bit floats, as the edits keep them.

#include "device/Catalog.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sdv {

// A label.
struct TLabelState {
    QString Caption;
    bool Enabled = true;
    bool Visible = true;
};

// A display-only edit.
struct TTextState {
    QString Text;
    bool Enabled = true;
    bool Visible = true;
};

// A float spin edit. Setting a value goes through Assign, which keeps it inside the
// limits as the edit does (when the limits differ) and marks it as set.
struct TSpinState {
    double Value = 0.0;
    // The value was assigned by decoding: the edit shows it anew in its own format,
    // even when the number did not change (a text the user typed is replaced).
    bool ValueSet = false;
    // The number the edit's text holds, none when it holds none (the edit's Value then
    // falls back to its minimum). What a write takes: a text typed and not yet
    // confirmed counts as typed.
    std::optional<double> Typed = 0.0;
    float Minimum = 0.0f;
    float Maximum = 0.0f;
    int Decimals = 0;
    double Increment = 1.0;
    bool Enabled = true;
    bool Visible = true;
    QString Hint;

    // The value kept inside [Minimum, Maximum] when the two differ.
    double Limited(double v) const;
    void Assign(double v);
};

// A drop-down list with fixed items.
struct TListState {
    QStringList Items;
    int ItemIndex = -1;  // -1: nothing selected
    bool Enabled = true;
    bool Visible = true;
    QString Hint;

    // The text of the selected item, empty when nothing is selected.
    QString Text() const;
    // Selects an item; an index without an item leaves the list without a selection.
    void Select(int index);
    // False (and nothing changed) for an index without an item.
    bool TrySelect(int index);
};

// A check box.
struct TCheckState {
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
};

// A radio button of the current-output group (checking one clears the others).
struct TRadioState {
    bool Checked = false;
    bool Enabled = true;
};

// An action.
struct TActionState {
    bool Enabled = true;
};

struct TPanelState {
    // The panel itself and the caption of its first section.
    QString PanelCaption;
    bool PanelVisible = true;
    QString GasCaption;

    // Section "Измеряемый газ:".
    TLabelState Label6;
    TTextState EditConc;
    TLabelState LGasUnit;
    TSpinState EditURV;
    TLabelState LURVUnit;
    TTextState EditI;
    TTextState EditTemp;

    // Section "Параметры".
    TLabelState LabelGas;
    TListState CBoxGas;
    TLabelState LabelUnit;
    TListState CBoxUnit;
    TSpinState EditMagnet;
    TLabelState LMagnetUnit;
    TCheckState CBoxBlock1;
    TCheckState CBoxBlock2;
    TCheckState CBoxBlock;
    TSpinState EditLimit1;
    TLabelState LLimit1Unit;
    TSpinState EditLimit2;
    TLabelState LLimit2Unit;
    TSpinState EditHyster;
    TLabelState LHysterUnit;
    TSpinState EditZeroZone;
    TLabelState LZeroZoneUnit;
    TListState CBoxRelay1;
    TListState CBoxRelay2;
    TListState CBoxRelayD;

    // Section "Настройки связи".
    TListState CBoxBaud;
    TListState CBoxPar;
    TListState CBoxStopBit;
    TSpinState SEditAddr;

    // Section "Настройка токового выхода".
    TCheckState ChBoxCurrFix;
    TRadioState RBt01mA;
    TRadioState RBt04mA;
    TRadioState RBt20mA;
    TLabelState LabelEditCurr;
    TSpinState EditCurr;
    TLabelState Label15;
    TActionState SpBtSetCurr;

    // Calibration actions.
    TActionState ActZero;
    TActionState ActZero2;
    TActionState ActCalb;
    TActionState ActInit;

    // Fields of the main window.
    TGasCatalog Catalog = CurrentCatalog();
    std::uint8_t ShownUnit = 0;
    std::uint8_t HideRow1 = 0;

    // Checks one of the three current levels (1, 4 or 20 mA) and clears the other two.
    void CheckLevel(TRadioState TPanelState::*level);
    // 1 × (1 mA checked) + 4 × (4 mA checked) + 20 × (20 mA checked).
    int CheckedLevel() const;
};

// The items of the panel's fixed lists: a relay's mode ("Нормально разомкнутое",
// "Нормально замкнутое"), the baud rates, the parity ("Нет", "Нечет", "Чет"), the stop
// bits; a list index of a reading names one of them.
const QStringList& RelayModeItems();
const QStringList& BaudItems();
const QStringList& ParityItems();
const QStringList& StopBitsItems();

// The panel as the window's layout starts it: lists with their fixed items, limits,
// decimals and increments of the edits, the controls disabled or hidden at start.
TPanelState DesignPanelState();

}  // namespace sdv
