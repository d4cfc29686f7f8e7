/*
 * Pure expected data for the main window form, with no logic. Each record names a widget, layout,
 * action or menu by its object name, and that name ties the tables together: a frame's heading, a
 * grid cell and a text entry can all speak of the same object, so renaming one in the form means
 * changing each table that holds it. The arrays have no closing sentinel, so they are walked by
 * their own length. They hold only literals and numbers, so they are ready before any code runs
 * and need no QApplication. Lists of names are single strings split at blanks.
 */
#pragma once

// What the main window form must contain, as tables. The checker in
// tst_mainwindowform.cpp walks these; each table holds one page or one kind of object.

#include <QtGlobal>
#include <QWidget>

namespace formtables {

// Marks a text that must be present but whose wording is ours (long help texts).
inline const char SOME[] = "<some text>";
// QWIDGETSIZE_MAX is 16777215, Qt's default maximum for a widget's width and height. A row with
// this value must therefore have no limit set by the form. The settings table writes the same
// number out as text, as in 16777215x1000. The macro comes from the QWidget header.
constexpr int NOLIM = QWIDGETSIZE_MAX;
// Not the same as 0: a minimum width of 0 is an expectation, ANY is none. Other fields use a
// literal -1 with a meaning of its own, such as no bit in a row or the style's default margin in a
// layout, so the two must not be exchanged by value.
constexpr int ANY = -1;

// The three class names are spelled as Qt's meta-object reports them, and as memberClasses lists
// them. They are char arrays, so == on them compares addresses; compare the characters instead.
inline const char DSB[] = "QDoubleSpinBox";
// Rows with this editor still carry the default step and range from RowEntry, although a combo box
// has neither property; those fields mean something for DSB rows only.
inline const char CMB[] = "QComboBox";
// The check box rows are those that give a bit, because one parameter address can hold several
// switches.
inline const char CHK[] = "QCheckBox";

// Expected word for word, unlike SOME. The texts table has a third spelling, with a capital A in
// Add, written out there because it equals neither this one nor the next.
inline const char TODO[] = "<p>Todo: add tooltip</p>";
inline const char TODO_DOT[] = "<p>Todo: add tooltip.</p>";
// Used by two read-only temperature rows, widget_motortemp and widget_86.
inline const char FAILED[] = "<p>Failed to generate tooltip</p>";

// One parameter row: a QWidget with "address" (and "bit") holding a caption label and an
// editor. Flags, separated by blanks:
//   hidden / shown   the row is hidden / explicitly shown by the form
//   trk              keyboard tracking on (spin boxes; off otherwise)
//   ro, nb, dis      editor read-only, without step buttons, disabled
//   exp, minexp, min, max   editor size policy Expanding, MinimumExpanding, Minimum,
//                    Maximum horizontally and Fixed vertically (else the class default)
//   adj              combo box: not editable, sized to its contents, framed
//   l3               the row carries "level3access" true
//   sp=N             row layout spacing N;  m=l,t,r,b  row layout margins (else 0)
//   before=Class:name  one more child placed in front of the label (a nested bit row)
//   between=Class:name one more child between the label and the editor
//   in=name          the row sits inside the row widget of that name
// tip: the caption's tool tip; SOME = any non-empty text, "" = empty.
// rowMaxH, maxW, minW: ANY leaves the value unchecked.
struct RowEntry {
    // Object name of the row widget, and the only field that identifies a row. Address and bit do
    // not: torqueUp on the basic page and widget_81 on the PAS page both have address 220 and no
    // bit.
    const char *row;
    // Value of the row widget's "address" property. Several rows may share one, either as
    // different bits of one parameter, as with 212, or as the same parameter shown on two pages,
    // as with 229.
    int address;
    // Bit within the parameter, counted from 0, or -1 when the row stands for the whole value.
    // With -1 the row has no "bit" property to compare.
    int bit;
    // Object name of the caption. Go by the position in the record and not by the sound of the
    // name: in ratedMotorPowerWidget the caption is ratedMotorPowerValue and the spin box is
    // ratedMotorPowerLabel.
    const char *label;
    // The caption as displayed. The six sensor map rows all have the caption NAME, so a caption
    // cannot serve to find a row.
    const char *text;
    // One of DSB, CMB and CHK. It decides which other fields apply: the step and range to spin
    // boxes, adj to combo boxes, trk, ro and nb to spin boxes.
    const char *editorClass;
    // Object name of the editor. Some of these are also part of a slot name in FormHost: checkBox
    // belongs to on_checkBox_stateChanged. Qt connects such slots by name at run time, so a
    // renamed editor still compiles but its slot is no longer called.
    const char *editor;
    // Match whole words, not substrings: minexp contains both exp and min, and would otherwise
    // pass for all three. No value may contain a blank, which is why margins are written
    // m=0,4,0,0. An empty string means no exceptions: a visible row, an enabled and writable
    // editor and zero margins.
    const char *flags;
    // Three cases lie close together: "" demands no tip at all, "<p></p>" demands exactly that
    // markup although it displays nothing, and SOME accepts any text with at least one character,
    // so it would accept "<p></p>" too. A closing newline belongs to the text, as in widget_7.
    const char *tip;
    // Maximum height of the row widget, not of the editor. The tables use NOLIM, 25 and 35.
    int rowMaxH;
    // Maximum width of the editor. NOLIM demands that none is set, as for checkBox_4, whereas ANY
    // makes no demand, as for doubleSpinBox_40.
    int maxW;
    // Minimum width of the editor, given after the maximum. Both are plain integers, so the
    // compiler accepts them in the wrong order.
    int minW;
    // The defaults of the last three fields are those of a new QDoubleSpinBox, so a record names
    // them only where the form departs from them. They are filled by position: to give a maximum,
    // a record must also give step and minimum, as in 50, 0, 9999 for ratedMotorPowerWidget.
    double step = 1;
    // A record ending in 117, 1, -99.99 has minimum width 117, the ordinary step of 1 written out
    // only to reach this field, and a range from -99.99 to 99.99. maxRegenStart and
    // lowVoltCutStartWidget are the two.
    double min = 0;
    // Only ratedMotorPowerWidget sets this, to 9999. A field added before it would shift the
    // numbers of every longer record, and since integer constants convert to double the compiler
    // would not complain; add new fields at the end.
    double max = 99.99;
};

// The 35 rows must agree with the count for releaseScreen in pages. The group comments repeat the
// headings in frames. Example: RsWidget has address 75 and no bit, caption RsLabel with the text
// Rs, and spin box RsValue, which expands horizontally, is 117 to 200 wide and keeps step 1 and
// range 0 to 99.99. doubleSpinBox_27 starts disabled because the check box of the row before it
// governs it: FormHost::on_checkBox_stateChanged enables it for any state other than 0.
inline const RowEntry basicRows[] = {
    // Motor Settings
    {"kvWidget", 72, -1, "KvLabel", "Kv", DSB, "KvValue", "exp", SOME, NOLIM, 200, 117},
    {"polePairsWidget", 78, -1, "polePairsLabel", "Number of Pole Pairs", DSB, "polePairsValue",
     "exp", SOME, NOLIM, 200, 117},
    {"RsWidget", 75, -1, "RsLabel", "Rs", DSB, "RsValue", "exp", SOME, NOLIM, 200, 117},
    {"LsWidget", 74, -1, "LsLabel", "Ls", DSB, "LsValue", "exp", SOME, NOLIM, 200, 117},
    {"motorPositionSensor", 77, -1, "label_55", "Motor Position Sensor Type", CMB, "comboBox",
     "exp adj", SOME, NOLIM, 200, 0},
    {"faultTolerantHall", 127, 1, "label_faultTolerantHall", "Fault Tolerant Hall", CHK,
     "FaultTolerantHallBox", "m=0,4,0,0", SOME, NOLIM, 20, 20},
    {"ratedMotorPowerWidget", 73, -1, "ratedMotorPowerValue", "Max Power Limit", DSB,
     "ratedMotorPowerLabel", "exp", SOME, NOLIM, 200, 117, 50, 0, 9999},
    {"maxMotorPhaseCurr", 71, -1, "label_3", "Max Phase Current", DSB, "doubleSpinBox_6", "exp",
     SOME, NOLIM, 200, 100},
    {"maxMotorRegenCurr", 154, -1, "label_11", "Max Regen Phase Current", DSB, "doubleSpinBox_7",
     "exp", SOME, NOLIM, 200, 100},
    {"enablePlugBraking", 174, 3, "label_plugbraking", "Enable Plug Braking", CHK,
     "checkBoxPlugBraking", "m=0,4,0,0",
     "<p>Allow plug braking, which will use battery current to stop at low speeds.</p>",
     NOLIM, 20, 0},
    // Battery Limits
    {"maxCurrent", 155, -1, "label_27", "Max Current", DSB, "doubleSpinBox_26", "exp sp=0", SOME,
     25, 150, 117},
    {"maxRegenAmps", 156, -1, "label_26", "Max Regen Battery Current", DSB, "doubleSpinBox_25",
     "exp", SOME, NOLIM, 150, 117},
    {"maxRegenEnd", 195, -1, "label_10", "Max Regen Voltage (end)", DSB, "doubleSpinBox_5", "",
     SOME, NOLIM, 150, 117},
    {"maxRegenStart", 194, -1, "label_9", "Max Regen Voltage (start)", DSB, "doubleSpinBox_4",
     "", SOME, NOLIM, 150, 117, 1, -99.99},
    {"lowVoltCutStartWidget", 141, -1, "label_28", "Low Voltage Cutoff (start)", DSB,
     "lowVoltButStartValue", "", SOME, NOLIM, 150, 117, 1, -99.99},
    {"lowVoltCutEndWidget", 142, -1, "lowVoltVutEndLabel", "Low Voltage Cutoff (end)", DSB,
     "lowVoltCutEndValue", "minexp sp=0",
     "<p>This is the voltage below which there will be no power at all to the system.</p>",
     NOLIM, 150, 117},
    // Vehicle Parameters
    {"wheelDiam", 227, -1, "label_34", "Wheel Diameter", DSB, "doubleSpinBox_32", "exp sp=0",
     SOME, NOLIM, 140, 117},
    {"maxSpeed", 229, -1, "label_35", "Vehicle Maximum Speed", DSB, "doubleSpinBox_34",
     "exp sp=0", SOME, NOLIM, 140, 117},
    {"minRegenSpeed", 206, -1, "label_72", "Minimum Regen Speed", DSB, "doubleSpinBox_8",
     "exp trk sp=0", SOME, NOLIM, 140, 117},
    {"reverseEnable", 212, 1, "label_revEn", "Enable Reverse on PAS 2", CHK,
     "checkBoxReverseEnable", "hidden sp=4 m=0,4,0,5",
     "<p>Use the PAS 2 input as a forward/reverse signal to the controller to allow the "
     "vehicle to go backwards.</p>", NOLIM, 20, 0},
    {"maxReverseSpeed", 230, -1, "label_14", "Maximum Reverse Speed", DSB, "doubleSpinBox_9",
     "exp sp=0", SOME, NOLIM, 140, 117},
    {"wheelSpeedPulsesPerRev", 231, -1, "label_161", "Wheel Speed Sensor Pulses Per Revolution",
     DSB, "doubleSpinBox_108", "exp sp=0", SOME, NOLIM, 140, 117},
    // Feedback Bandwidth Tuning
    {"currRegBand", 51, -1, "label_6", "Current Regulator Bandwidth", DSB, "doubleSpinBox",
     "exp sp=0", SOME, NOLIM, 150, 100},
    {"currentRegulatorKp", 7, -1, "label_2", "Current Regulator Kp", DSB, "doubleSpinBox_2",
     "exp trk sp=0", SOME, NOLIM, 150, 0},
    {"currentRegulatorKi", 8, -1, "label_7", "Current Regulator Ki", DSB, "doubleSpinBox_22",
     "exp trk sp=0", SOME, NOLIM, 150, 0},
    {"widget_24", 52, -1, "label_66", "PLL Bandwidth", DSB, "doubleSpinBox_49", "exp trk sp=0",
     SOME, NOLIM, 150, 117},
    {"pllDamping", 53, -1, "label_73", "PLL Damping", DSB, "doubleSpinBox_19", "exp trk sp=4",
     "<p>This parameter determines how much damping is present on the phase locked loop "
     "motor RPM tracking.</p>", NOLIM, 150, 0},
    // Output Torque Ramping
    {"torqueUp", 220, -1, "label_30", "Torque Up Ramp", DSB, "doubleSpinBox_30", "exp", SOME,
     35, 150, 100},
    {"torqueDown", 221, -1, "label_31", "Torque Down Ramp", DSB, "doubleSpinBox_28", "exp",
     SOME, NOLIM, 150, 100},
    {"regenTorqueUp", 224, -1, "label_32", "Regen Torque Engage Ramp", DSB, "doubleSpinBox_31",
     "exp", SOME, NOLIM, 150, 100},
    {"regenTorqueDown", 225, -1, "label_29", "Regen Torque Release Ramp", DSB,
     "doubleSpinBox_29", "exp", SOME, NOLIM, 150, 100},
    // Virtual Electronic Freewheeling
    {"horizontalWidget_3", 212, 6, "label_25", "Enable Virtual Freewheeling", CHK, "checkBox",
     "sp=6", SOME, 25, 20, 0},
    {"horizontalWidget_2", 173, -1, "label_21", "Electronic Freewheeling Current", DSB,
     "doubleSpinBox_27", "dis sp=6", SOME, NOLIM, 200, 0, 0.1},
    {"horizontalWidget", 63, -1, "label_12", "Motor Stall Timeout", DSB, "doubleSpinBox_33",
     "sp=6",
     "<p>This is the time period with no motion at which the motor is considered to have "
     "stalled and the controller stops injecting current.</p>", NOLIM, 200, 0},
    // Top Speed Overdrive
    {"widget_28", 129, -1, "label_24", "Max Field Weakening Current", DSB, "doubleSpinBox_24",
     "sp=6", SOME, NOLIM, 200, 0},
};

// 23 rows, the count pages gives for advancedScreen. In ratedSystemVoltage a check box stands
// between caption and spin box, and FormHost::on_ratedSystemVoltageCheckBox_stateChanged enables
// doubleSpinBox_3 from it, hence dis. The two l3 rows are the ones setLevel3ModifyableHelper acts
// on: it skips any row whose "level3access" is not true, so without that flag the editors would
// keep their state whatever the access level. The steps differ by group: 0.1 for the throttle and
// brake voltages, 0.01 for the l3 rows and the engine braking torque, 1 elsewhere.
inline const RowEntry advancedRows[] = {
    // Throttle + Brake Parameters
    {"widget_5", 214, -1, "label_76", "Throttle Start Voltage", DSB, "doubleSpinBox_51", "sp=0",
     SOME, 25, 140, 0, 0.1},
    {"widget_7", 213, -1, "label_77", "Throttle Max Voltage", DSB, "doubleSpinBox_52", "",
     "<p>This is the throttle voltage at which the controller will output maximum motor "
     "torque. The default is 3.6V.</p>\n", 25, 140, 0, 0.1},
    {"widget_8", 151, -1, "label_78", "Throttle Deadband Threshold", DSB, "doubleSpinBox_53", "",
     SOME, 25, 140, 0, 0.1},
    {"widget_9", 152, -1, "label_82", "Throttle Fault Range", DSB, "doubleSpinBox_57", "",
     "<p></p>", 25, 140, 0, 0.1},
    {"ignore_low_throttle_fault", 1919, 7, "label_ignore_low_throttle_fault",
     "Ignore Low Throttle Voltage Fault", CHK, "checkBox_ignore_low_throttle_fault", "hidden",
     SOME, 25, 20, ANY},
    {"widget_10", 216, -1, "label_83", "Brake Start Voltage", DSB, "doubleSpinBox_58", "",
     "<p>This is the voltage on the regen/ebrake line where the controller starts to apply "
     "regenerative braking.</p>\n", 25, 140, 0, 0.1},
    {"widget_11", 215, -1, "label_84", "Brake Max Voltage", DSB, "doubleSpinBox_59", "",
     "<p>This is the voltage on the regen/ebrake line where regenerative braking forces are "
     "at their maximum, set by Max Regen Phase Current.</p>\n", 25, 140, 0, 0.1},
    // Voltage Faults
    {"fastUnderVoltage", 148, -1, "label_19", "Fast under voltage fault", DSB, "doubleSpinBox_14",
     "exp sp=0", SOME, 25, 140, 117},
    {"slowUnderVoltage", 150, -1, "label_44", "Slow under voltage fault", DSB, "doubleSpinBox_21",
     "exp", SOME, 25, 140, 117},
    {"fastOverVoltage", 147, -1, "label_16", "Fast over voltage fault", DSB, "doubleSpinBox_11",
     "exp", SOME, 25, 140, 117},
    {"slowOverVoltage", 149, -1, "label_43", "Slow over voltage fault", DSB, "doubleSpinBox_20",
     "exp", SOME, 25, 140, 117},
    {"ratedSystemVoltage", 70, -1, "label_8", "(Rated system voltage)", DSB, "doubleSpinBox_3",
     "exp dis sp=4 between=QCheckBox:ratedSystemVoltageCheckBox", SOME, 25, 140, 117},
    // Sensorless Starting Parameters
    {"horizontalWidget_4", 110, -1, "label_79", "Alignment Hold TIme", DSB, "doubleSpinBox_54",
     "exp trk sp=0", SOME, NOLIM, 200, ANY},
    {"horizontalWidget_5", 106, -1, "label_74", "Autostart Injection Current", DSB,
     "doubleSpinBox_23", "exp sp=0", SOME, NOLIM, 200, ANY},
    {"horizontalWidget_6", 109, -1, "label_80", "Autostart Spinup Time", DSB, "doubleSpinBox_55",
     "exp trk sp=0", SOME, NOLIM, 200, ANY},
    {"horizontalWidget_7", 108, -1, "label_81", "Autostart Max RPM", DSB, "doubleSpinBox_56",
     "exp trk sp=0", SOME, NOLIM, 200, ANY},
    // Speed Limit Tuning Parameters
    {"speedRegulatorKp", 9, -1, "label_48", "Speed Regulator Kp", DSB, "doubleSpinBox_36",
     "sp=0", SOME, 25, 140, 117},
    {"speedRegulatorKi", 10, -1, "label_49", "Speed Regulator Ki", DSB, "doubleSpinBox_37",
     "sp=0", SOME, 25, 140, 117},
    {"speedLimitRampTime", 254, -1, "label_speedlimramp", "Speed Limit Ramp Time", DSB,
     "doubleSpinBox_speedlimramp", "sp=0", "<p>Insert tooltip here.</p>", 25, 140, 117},
    // Access Level 3 Parameters
    {"highLowside", 48, -1, "label_50", "High/Lowside Turn On Voltage Test Window", DSB,
     "doubleSpinBox_40", "l3 sp=0", SOME, 25, ANY, ANY, 0.01},
    {"openCircuitVoltageTestWindow", 47, -1, "label_51", "Open Circuit Voltage Test Window", DSB,
     "doubleSpinBox_41", "l3 sp=0", SOME, 25, ANY, ANY, 0.01},
    // Engine Braking Parameters
    {"enableEngineBrake", 212, 13, "label_engineBrakeEnable", "Engine Brake Enable", CHK,
     "EnableEngineBrakeBox", "sp=0", "<p></p>", 25, 20, ANY},
    {"EngineBrakingTorque", 177, -1, "label_EngineBrakingTorque", "Engine Braking Torque", DSB,
     "doubleSpinBox_EngineBrakingTorque", "sp=0", TODO, 25, 210, 140, 0.01},
};

// 20 rows, matching temperatureScreen in pages; every spin box here steps by 0.1.
// FormHost::on_TempSensingBox_stateChanged explains the dis flags. Switching on enables the three
// limits, motor_temperature and the sensor type box, but leaves the six volts editors disabled;
// switching off disables them all. motor_temperature stays read-only even when enabled. The sensor
// map addresses run evenly with the temperature, 93 plus degrees divided by 25: 0 gives 93, 50
// gives 95 and 125 gives 98.
inline const RowEntry temperatureRows[] = {
    {"widget_87", 212, 5, "label_151", "Enable Motor Temperature Sensing", CHK, "TempSensingBox",
     "", SOME, 25, 20, 20},
    {"widget_88", 90, -1, "label_152", "Motor Over Temperature Trip Threshold", DSB,
     "temperature_trip_threshold", "dis", "", 25, 140, 0, 0.1},
    {"widget_89", 91, -1, "label_153", "Motor Foldback Starting Temperature", DSB,
     "temperature_foldback_start", "dis", "", 25, 140, 0, 0.1},
    {"widget_90", 92, -1, "label_97", "Motor Foldback Ending Temperature", DSB,
     "temperature_foldback_end", "dis", "", 25, 140, 0, 0.1},
    {"widget_motortemp", 261, -1, "label_149", "Motor Temperature", DSB, "motor_temperature",
     "dis ro nb sp=0", FAILED, 35, 140, 0, 0.1},
    {"widget_86", 398, -1, "label_150", "Motor Temperature Sensor Voltage", DSB,
     "doubleSpinBox_97", "ro nb", FAILED, 25, 140, 0, 0.1},
    // Inferred Temperature Rollback Parameters
    {"widget_91", 298, -1, "label_98", "Overload Accumulator", DSB, "doubleSpinBox_100",
     "ro nb sp=0", TODO, 25, 140, 0, 0.1},
    {"widget_92", 99, -1, "label_101", "Overload Continuous Current", DSB, "doubleSpinBox_101",
     "", TODO, 25, 140, 0, 0.1},
    {"widget_95", 100, -1, "label_154", "Overload Heating Current", DSB, "doubleSpinBox_102", "",
     TODO, 25, 140, 0, 0.1},
    {"widget_96", 101, -1, "label_155", "Overload Heating Time", DSB, "doubleSpinBox_103", "",
     TODO, 25, 140, 0, 0.1},
    {"widget_97", 102, -1, "label_156", "Overload Cooling Current", DSB, "doubleSpinBox_104", "",
     TODO, 25, 140, 0, 0.1},
    {"widget_98", 103, -1, "label_157", "Overload Cooling Time", DSB, "doubleSpinBox_105", "",
     TODO, 25, 140, 0, 0.1},
    {"widget_99", 104, -1, "label_158", "Overload Foldback Start", DSB, "doubleSpinBox_106", "",
     TODO, 25, 140, 0, 0.1},
    {"widget_100", 105, -1, "label_159", "Overload Foldback End", DSB, "doubleSpinBox_107", "",
     TODO, 25, 140, 0, 0.1},
    // Temperature sensor map, 0 to 125 degrees Celsius
    {"widget_volts_0", 93, -1, "label_volts_0", "NAME", DSB, "volts_0_deg", "dis", "", 25, 140,
     0, 0.1},
    {"widget_volts_25", 94, -1, "label_volts_25", "NAME", DSB, "volts_25_deg", "dis", "", 25, 140,
     0, 0.1},
    {"widget_volts_50", 95, -1, "label_volts_50", "NAME", DSB, "volts_50_deg", "dis", "", 25, 140,
     0, 0.1},
    {"widget_volts_75", 96, -1, "label_volts_75", "NAME", DSB, "volts_75_deg", "dis", "", 25, 140,
     0, 0.1},
    {"widget_volts_100", 97, -1, "label_volts_100", "NAME", DSB, "volts_100_deg", "dis", "", 25,
     140, 0, 0.1},
    {"widget_volts_125", 98, -1, "label_volts_125", "NAME", DSB, "volts_125_deg", "dis", "", 25,
     140, 0, 0.1},
};

// 35 rows, matching pasScreen in pages. Two rows are nested, and each pair is recorded from both
// sides: horizontalWidget_22 says before=QWidget:widget_60 and widget_60 says
// in=horizontalWidget_22; widget_55 and widget_58 do the same. Change both sides together. Since
// findChild searches all descendants, a search by class in an outer row also reaches the inner
// row's label, so look children up by name. Spin boxes with trk keep step 1 here, and those
// without it step by 0.1. In widget_49, min is the size policy Minimum, not a lower bound.
inline const RowEntry pasRows[] = {
    // Assist Level Parameters
    {"torque_pedalgain", 179, -1, "label_torque_pedalgain", "Pedalec Power Gain", DSB,
     "torque_pedalgain_spinbox", "trk", TODO, 25, 170, 0},
    {"widget_84", 73, -1, "highAssistPowerTorqueThrottleLabel",
     "Vehicle Maximum Power (Torque / Throttle)", DSB, "highAssistPowerTorqueThrottleSpinbox",
     "trk hidden", TODO, 25, 170, 0},
    {"widget_vehicle_max_pas_power", 122, -1, "vehicleMaxPasPowerLabel",
     "Vehicle Maximum Power (PAS)", DSB, "vehicleMaxPasPowerSpinbox", "trk hidden", TODO, 25,
     170, 0},
    {"pas_max_power", 250, -1, "highAssistPowerPASLabel", "Vehicle Maximum Power (PAS)", DSB,
     "highAssistPowerPASSpinbox", "trk", TODO_DOT, 25, 170, 0},
    {"widget_50", 245, -1, "medAssistPowerLabel", "Medium Assist Power", DSB,
     "medAssistPowerSpinbox", "", TODO, 25, 170, 0, 0.1},
    {"widget_49", 219, -1, "lowAssistPowerLabel", "Low Assist Power", DSB,
     "lowAssistPowerSpinbox", "min", TODO_DOT, 25, 170, 0, 0.1},
    {"widget_85", 229, -1, "highAssistSpeedTorqueThrottleLabel",
     "Vehicle Maximum Speed (Torque / Throttle)", DSB, "highAssistSpeedTorqueThrottleSpinbox",
     "trk", TODO_DOT, 25, 170, 0},
    {"widget_vehicle_max_pas_speed", 124, -1, "vehicleMaxPasSpeedLabel",
     "Vehicle Maximum Speed (PAS)", DSB, "vehicleMaxPasSpeedSpinbox", "trk", TODO_DOT, 25, 170,
     0},
    {"widget_82", 251, -1, "highAssistSpeedPASLabel", "Vehicle Maximum Speed (PAS)", DSB,
     "highAssistSpeedPASSpinbox", "trk", TODO_DOT, 25, 170, 0},
    {"widget_52", 246, -1, "medAssistSpeedLabel", "Medium Assist Speed", DSB,
     "medAssistSpeedSpinbox", "", TODO_DOT, 25, 170, 0, 0.1},
    {"widget_54", 241, -1, "lowAssistSpeedLabel", "Low Assist Speed", DSB,
     "lowAssistSpeedSpinbox", "", TODO, 25, 170, 0, 0.1},
    // System Configuration
    {"widget_63", 208, -1, "label_127", "Control Command Source", CMB, "comboBox_22",
     "shown exp", TODO, 25, 250, 0},
    {"widget_PedalSensorType", 211, -1, "label_pedalSensorType", "Pedal Sensor Type", CMB,
     "pedal_sensor_type", "shown exp", TODO, 25, 250, 0},
    {"horizontalWidget_22", 230, -1, "label_132", "Walk Mode Speed", DSB, "doubleSpinBox_95",
     "trk min before=QWidget:widget_60", SOME, NOLIM, 140, 0},
    {"widget_60", 212, 11, "label_122", "Enable Walk Mode", CHK, "checkBox_4",
     "max in=horizontalWidget_22", "", 25, NOLIM, 0},
    {"widget_51", 253, -1, "label_106", "Assist Level Walk", DSB, "doubleSpinBox_74", "", TODO,
     25, 140, 0, 0.1},
    {"widget_55", 205, -1, "label_117", "Rolling Start Speed", DSB, "doubleSpinBox_16",
     "trk shown before=QWidget:widget_58", TODO, 25, 140, 0},
    {"widget_58", 212, 9, "label_119", "Enable Rolling Start", CHK, "checkBox_5",
     "max in=widget_55",
     "<p> If your system will be controlled by a torque sensor, the rolling start feature is "
     "recommended for safety</p>", 25, NOLIM, 0},
    // Torque Sensor Configuration
    {"widget_torquesymmetry", 178, -1, "label_torquesymmetry", "Torque Symmetry", CMB,
     "comboBox_torquesymmetry", "exp", TODO, 25, 200, 0},
    {"widget_torque_initial", 180, -1, "label_torque_initial", "Initial Torque", DSB,
     "doubleSpinBox_torque_initial", "trk", TODO, 25, 140, 0},
    {"widget_torque_deadband", 181, -1, "label_torque_deadband", "Deadband Torque", DSB,
     "doubleSpinBox_torque_deadband", "trk", TODO, 25, 140, 0},
    {"pedal_torque_offset", 182, -1, "label_pedal_torque_offset", "Pedal Torque Sensor Offset",
     DSB, "doubleSpinBox_torque_offset", "trk", TODO, 25, 140, 0},
    {"axle_torque_offset", 349, -1, "label_axle_torque_offset", "Axle Torque Sensor Offset", DSB,
     "doubleSpinBox_axle_torque_offset", "trk ro nb", TODO, 25, 140, 0},
    {"widget_torque_gain", 183, -1, "label_torque_gain", "Torque Sensor Gain", DSB,
     "doubleSpinBox_torque_gain", "trk", TODO, 25, 140, 0},
    {"widget_79", 222, -1, "label_146", "Pedalec Positive Motoring Torque Ramp", DSB,
     "doubleSpinBox_66", "trk", TODO, 25, 140, 0},
    {"widget_78", 223, -1, "label_145", "Pedalec Negative Motoring Torque Ramp", DSB,
     "doubleSpinBox_65", "trk", TODO, 25, 140, 0},
    {"widget_81", 220, -1, "label_148", "Torque Up Ramp", DSB, "doubleSpinBox_68", "trk hidden",
     TODO, 25, 140, 0},
    {"widget_80", 221, -1, "label_147", "Torque Down Ramp", DSB, "doubleSpinBox_67", "trk hidden",
     SOME, 25, 140, 0},
    // PAS Configuration
    {"widget_76", 234, -1, "label_143", "Pedal Speed Sensor Pulses Per Revolution", DSB,
     "doubleSpinBox_63", "trk", TODO, 25, 140, 0},
    {"widget_75", 235, -1, "label_142", "Pedal Sense Delay", DSB, "doubleSpinBox_62", "trk",
     TODO, 25, 140, 0},
    {"widget_74", 232, -1, "label_141", "Pedalec Minimum Timeout", DSB, "doubleSpinBox_61",
     "trk", TODO, 25, 140, 0},
    {"widget_72", 233, -1, "label_139", "Pedalec Maximum Timeout", DSB, "doubleSpinBox_50",
     "trk", TODO, 25, 140, 0},
    {"widget_71", 175, -1, "label_138", "Pedal Speed Map Offset", DSB, "doubleSpinBox_47", "trk",
     TODO, 25, 140, 0},
    {"widget_70", 176, -1, "label_137", "Pedal Speed Map End", DSB, "doubleSpinBox_46", "trk",
     TODO, 25, 140, 0},
    {"widget_73", 228, -1, "label_140", "Assist Cut Out Distance", DSB, "doubleSpinBox_60",
     "trk", TODO, 25, 140, 0},
};

// A dashboard value row: caption, read-only display (117 to 140 wide, no buttons, tracking
// on) and plot-axis selector (90 or 100 to 110 wide). Flags: hidden, plotted, xAxis2.
struct ValueRowEntry {
    // Object name of the row widget. Most begin with dashboard, but widget_22 is a value row too,
    // so the rows cannot be collected by a name prefix.
    const char *row;
    // There is no bit field because each row shows a whole value. Address 261 occurs here and in
    // temperatureRows, so the motor temperature has a row on two pages.
    int address;
    // Object name of the caption, which carries both the text and the tip of this record.
    const char *label;
    // Caption as displayed. It may differ from what the row's name suggests:
    // dashboardAnalog1Voltage reads Throttle Voltage.
    const char *text;
    // Object name of the spin box that shows the value. Because the user cannot edit it, each of
    // the 18 names must also stand in readOnlyWidgets, which claims to be exact.
    const char *display;
    // Object name of the combo box in the same row. The numbers of display and selector are
    // unrelated, doubleSpinBox_12 going with comboBox_2, so the pairing rests on this record
    // alone.
    const char *selector;
    // Words split at blanks, as in RowEntry but with a vocabulary of its own. xAxis2 occurs only
    // together with plotted; hidden is independent of both. To test hidden, ask isHidden and not
    // isVisible, which is also false for a visible row on a page that is not current.
    const char *flags;
    // Tip of the caption, with the same meaning of SOME as in RowEntry. Texts written out in full
    // must match to the letter.
    const char *tip;
    // 90 covers all rows but dashboardAnalog1Voltage, which gives 100. A record that needs
    // displayMin has to repeat the 90, since fields are filled in order.
    int selectorMinW = 90;
    // Lower bound of the display. A spin box clamps what it is given to its range, so with 0 a
    // value of -5 would appear as 0. The two temperature rows therefore go down to -99.
    double displayMin = 0;
};

// 18 rows: 6 in the left column and 12 in the right. Together with the 10 lamps they make the 28
// that pages gives for dashboardScreen, so adding a row to either table changes that number.
// Example: widget_22 has address 259, display doubleSpinBox_48 and selector comboBox_3; its empty
// flags make it visible and not plotted, and the closing 90, -99 sets the selector's minimum width
// and then the display's lower bound. Six rows are hidden, and five of those are plotted all the
// same.
inline const ValueRowEntry dashboardValueRows[] = {
    // left column
    {"dashboardBatteryVoltage", 265, "label_18", "Battery Voltage", "doubleSpinBox_13",
     "comboBox_7", "", SOME},
    {"dashboardBatteryPower", 268, "label_batpow", "Battery Power", "doubleSpinBox_batpow",
     "comboBox_batpow", "", SOME},
    {"dashboardBatteryCurrent", 266, "label_17", "Battery Current", "doubleSpinBox_12",
     "comboBox_2", "", SOME},
    {"dashboardMotorCurrent", 262, "label_41", "Motor Current", "doubleSpinBox_18", "comboBox_5",
     "plotted", SOME},
    {"widget_22", 259, "label_64", "Controller Temperature", "doubleSpinBox_48", "comboBox_3", "",
     SOME, 90, -99},
    {"dashboardMotorTemperature", 261, "label_motortemp", "Motor Temperature",
     "doubleSpinBox_75", "comboBox_31", "hidden", SOME, 90, -99},
    // right column
    {"dashboardAnalog1Voltage", 270, "label_analog_1", "Throttle Voltage", "doubleSpinBox_39",
     "comboBox_11", "plotted", SOME, 100},
    {"dashboardThrottleSetpoint", 325, "label_20", "Throttle Setpoint", "doubleSpinBox_15",
     "comboBox_8", "", SOME},
    {"dashboardAnalog2Voltage", 271, "label_analog_2", "Brake 1 Voltage", "doubleSpinBox_45",
     "comboBox_13", "", SOME},
    {"dashboardAnalog3Voltage", 272, "label_analog_3", "Brake 2 Voltage", "doubleSpinBox_17",
     "comboBox_9", "", SOME},
    {"dashboardMotorRPM", 263, "label_39", "Motor RPM", "doubleSpinBox_38", "comboBox_10", "",
     "<p>This is the real-time display of the motor RPM (i.e. electrical RPM divided by the "
     "#Poles setting) and can be plotted on one of the graph axes.</p>"},
    {"dashboardVehicleSpeed", 260, "label_15", "Vehicle Speed", "doubleSpinBox_10", "comboBox_6",
     "plotted xAxis2", SOME},
    {"dashboardAveragePedalSpeed", 331, "label_58", "Average Pedal Speed", "doubleSpinBox_35",
     "comboBox_12", "plotted xAxis2",
     "<p>This is the average pedal speed in RPM as measured by the controller.</p>"},
    {"dashboardAveragePedalTorque", 332, "label_dashboardAvgPedalTorque", "Average Pedal Torque",
     "doubleSpinBox_dashboardAvgPedalTorque", "comboBox_dashboardAvgPedalTorque",
     "hidden plotted xAxis2",
     "<p>This is the average pedal torque in Nm from the pedal sensor as measured by the "
     "controller.</p>"},
    {"dashboardAssistLevel", 339, "label_dashboardAssistLevel", "Assist Level",
     "doubleSpinBox_dashboardAssistLevel", "comboBox_dashboardAssistLevel",
     "hidden plotted xAxis2",
     "<p>This is the present assist level, as a proportion of the maximum power.</p>"},
    {"dashboardAssistLevelCommand", 501, "label_levelCommand", "Display Assist Level Command",
     "doubleSpinBox_levelCommand", "comboBox_levelCommand", "hidden plotted xAxis2",
     "<p>Fraction of maximum assist level when using a display based assist mode.</p>"},
    {"dashboardSpeedLimit", 500, "label_dashboardSpeedLimit", "Display Speed Limit Command",
     "doubleSpinBox_dashboardSpeedLimit", "comboBox_dashboardSpeedLimit",
     "hidden plotted xAxis2",
     "<p>Fraction of maximum speed when using a display based assist mode.</p>"},
    {"dashboardSpeedRef", 337, "label_dashboardSpeedRef", "Speed Ref",
     "doubleSpinBox_dashboardSpeedRef", "comboBox_dashboardSpeedRef", "hidden plotted xAxis2",
     "<p>Speed limit in local mode.</p>"},
};

// A dashboard lamp row: a QLed (at most 20 x 20) and a caption, with "address" and "bit".
struct LampRowEntry {
    // Object name of the row widget, which holds the lamp and its caption and carries the two
    // properties that follow.
    const char *row;
    // Only two addresses occur, 276 and 327, so the bit is needed to tell the lamps apart.
    int address;
    // Counted from 0, and always given: unlike a parameter row, a lamp has no whole-value case.
    // Bit 8 in the last row corresponds to the mask 256, which no longer fits into one byte.
    int bit;
    // Object name of the lamp. Names such as widget_47 look like those of plain containers, but
    // the object is a QLed; the 10 records account for the 10 QLed members in memberClasses.
    const char *led;
    // Object name of the caption beside the lamp; the tip of this record belongs to it.
    const char *label;
    // Caption as displayed. The hall lamps are named by wire colour here, while their object names
    // are numbered.
    const char *text;
    // Written out in full for all lamps but the last, which uses SOME. The colours mentioned are
    // only part of the text; the table sets no expectation on the colour of a lamp.
    const char *tip;
    // Checking the parent catches a lamp that exists and has the right texts but was put into the
    // wrong group.
    const char *container;  // the widget the row sits in
};

// Ten lamps, each with its own pair of address and bit. The hall rows are listed from bit 2 down
// to bit 0, so do not take the position in the table for the bit number. Example: widget_hall2 has
// address 276 and bit 1, lamp widget_hallLED2 and caption Yellow Hall, and sits in verticalFrame
// with the other two hall rows. The containers hold 1, 2, 3 and 4 lamps; all of them except
// widget_manual2 are also listed in frames, without a border.
inline const LampRowEntry dashboardLampRows[] = {
    {"widget_41", 276, 3, "widget_47", "label_59", "PAS",
     "<p>This indicator will turn green when the controller thinks that the PAS 1 input is "
     "active.</p>", "widget_manual2"},
    {"widget_pas2", 276, 4, "widget_pas2_led", "label_pas2", "PAS 2",
     "<p>This indicator will turn green when the controller thinks that the Fwd/Rev or PAS 2 "
     "input is active.</p>", "verticalFrame_digital_2"},
    {"widget_wheelspeed", 276, 6, "widget_wheelspeed_led", "label_wheelspeed_digital",
     "Wheel Speed Sensor",
     "<p>This indicator will turn green when the controller thinks that the Wheel Speed "
     "Sensor input is active.</p>", "verticalFrame_digital_2"},
    {"widget_hall3", 276, 2, "widget_hallLED3", "label_hall3", "Blue Hall",
     "<p>This indicator will turn solid blue when the controller detects a high (5V) value on "
     "the BLUE hall line.</p>", "verticalFrame"},
    {"widget_hall2", 276, 1, "widget_hallLED2", "label_hall2", "Yellow Hall",
     "<p>This indicator will turn solid yellow when the controller detects a high (5V) value "
     "on the YELLOW hall line.</p>", "verticalFrame"},
    {"widget_hall1", 276, 0, "widget_hallLED1", "label_hall1", "Green Hall",
     "<p>This indicator will turn solid green when the controller detects a high (5V) value "
     "on the GREEN hall line.</p>", "verticalFrame"},
    {"widget_42", 327, 7, "widget_43", "label_54", "Throttle",
     "<p>This indicator will turn green when the controller believes that the throttle signal "
     "is active, i.e. when it's higher than the Throttle Low Voltage Reading.</p>",
     "verticalFrame_2"},
    {"widget_37", 327, 0, "widget_38", "label_52", "Brake",
     "<p>This indicator will turn green when the controller thinks that the brake input is "
     "active.</p>", "verticalFrame_2"},
    {"widget_39", 327, 4, "widget_40", "label_53", "Regen",
     "<p>This indicator will turn green when the controller is actively doing regenerative "
     "braking.</p>", "verticalFrame_2"},
    {"widget_6", 327, 8, "widget_12", "label_36", "Reverse", SOME, "verticalFrame_2"},
};

// The six pages in tab order: object name, title, number of parameter rows.
struct PageEntry {
    // Object name of the page, which is the widget added to the tab widget. The position in the
    // table is the tab index.
    const char *page;
    // Text on the tab. The blanks around Basic Setup are part of it, so do not trim either side
    // before comparing.
    const char *title;
    // Total number of row records for the page, hidden and nested rows included. It has to follow
    // the lengths of the row tables, since a row added to the form but to no table would otherwise
    // go unnoticed.
    int rows;
};

// The counts follow from the tables above: 35 basicRows, 23 advancedRows, 20 temperatureRows, 35
// pasRows, and 18 value rows plus 10 lamps for the dashboard. The Dev Screen has no parameter
// rows, so 0 is an expectation there too. settings demands currentIndex 0, so releaseScreen is the
// page in front at the start. Hidden pages such as devScreen at index 5 still exist, and their
// widgets can be searched.
inline const PageEntry pages[] = {
    {"releaseScreen", "   Basic Setup   ", 35},
    {"advancedScreen", "Advanced Setup", 23},
    {"temperatureScreen", "Temperature", 20},
    {"pasScreen", "PAS Setup", 35},
    {"dashboardScreen", "Dashboard", 28},
    {"devScreen", "Dev Screen", 0},
};

// The 16 actions in member order, with the menu that lists them.
struct ActionEntry {
    // Object name of the action. The same name stands in the entries of the menu given below, so
    // an action has to be changed in both tables.
    const char *name;
    // Text with its mnemonic: the ampersand marks the letter after it, so E&xit shows as Exit and
    // answers to x. Compare with the ampersand in place, or a lost mnemonic passes unseen.
    const char *text;
    // Object name of the menu whose entries contain this action directly. For fw_v59xx that is
    // menuFWVersion, not the File menu through which it is reached.
    const char *menu;
    // Whether the action keeps an on/off state. This says nothing about the state it starts in.
    bool checkable;
};

// The order is that of the members and not of the menus: importXML comes first here but second in
// the File menu, whose order stands in menus. By menu the 16 actions divide into 6 for File, 2
// each for Edit, Help and Firmware Version, and 4 for Advanced. Four of them are checkable: the
// two firmware versions, show_pas_tab and factory_Mode.
inline const ActionEntry actions[] = {
    {"importXML", "Open Parameter File", "menuFile", false},
    {"editParameter", "Edit &Parameters...", "menuEdit", false},
    {"exit", "E&xit", "menuFile", false},
    {"exportXML", "Save Parameter File", "menuFile", false},
    {"autotuneAction", "&Autotune Motor...", "menuEdit", false},
    {"actionAbout", "About", "menuHelp", false},
    {"actionHelp", "&Help", "menuHelp", false},
    {"actionPreferences", "Preferences", "menuFile", false},
    {"fw_v59xx", "5.9XX", "menuFWVersion", true},
    {"fw_v60xx", "6.0XX", "menuFWVersion", true},
    {"advanced_Export", "Advanced Export", "menuAdvanced", false},
    {"advanced_Import", "Advanced Import", "menuAdvanced", false},
    {"show_pas_tab", "Show PAS Tab", "menuAdvanced", true},
    {"importDefaultXML", "Load Default Parameters", "menuFile", false},
    {"factory_Mode", "Factory Mode", "menuAdvanced", true},
    {"checkForUpdates", "Check For Updates", "menuFile", false},
};

// Each menu: its parent, title and entries in order ("-" a separator, ">name" a sub-menu).
struct MenuEntry {
    // Object name of the menu, the value that ActionEntry::menu refers to and that a parent's
    // entries give after ">".
    const char *menu;
    // Object name of the menu bar or of the enclosing menu. For a sub-menu it repeats what the
    // parent's entries say, so moving one means changing this field and two entry strings.
    const char *parent;
    // Title with its mnemonic. The two sub-menus have none, so their titles contain no ampersand.
    const char *title;
    // Words split at blanks, in display order. An action is given by its bare object name. A
    // separator has no name to compare, so only its place can be checked, and a separator at the
    // very end counts as an entry as well.
    const char *entries;
};

// The File menu splits into ten entries: three actions, a separator, Preferences, the two
// sub-menus, two more actions and a closing separator. Its string is built from two literals that
// the compiler joins without adding anything, so the blank at the end of the first one is needed;
// without it >menuAdvanced and checkForUpdates would merge into one unknown name. The five records
// match the five QMenu members in memberClasses.
inline const MenuEntry menus[] = {
    {"menuFile", "menuBar", "&File",
     "importDefaultXML importXML exportXML - actionPreferences >menuFWVersion >menuAdvanced "
     "checkForUpdates exit -"},
    {"menuFWVersion", "menuFile", "Firmware Version", "fw_v59xx fw_v60xx"},
    {"menuAdvanced", "menuFile", "Advanced",
     "advanced_Import advanced_Export show_pas_tab factory_Mode"},
    {"menuEdit", "menuBar", "&Edit", "editParameter autotuneAction"},
    {"menuHelp", "menuBar", "&Help", "actionAbout actionHelp"},
};

// Tab order as a list of names, each followed by the widget that the Tab key should reach after
// it. Except on the last line, each literal must end in a blank, or two names would fuse where the
// lines join. On the dashboard, display and selector alternate as they are paired in
// dashboardValueRows: doubleSpinBox_13 then comboBox_7. The list is not complete: doubleSpinBox_45
// and comboBox_13, for example, are a dashboard pair without a place in it.
inline const char focusChain[] =
    "tabWidget readAll saveParamsBasic restore autotuneWizard KvValue polePairsValue RsValue "
    "LsValue comboBox FaultTolerantHallBox ratedMotorPowerLabel doubleSpinBox_6 doubleSpinBox_7 "
    "doubleSpinBox_26 doubleSpinBox_25 doubleSpinBox_5 doubleSpinBox_4 lowVoltButStartValue "
    "lowVoltCutEndValue doubleSpinBox doubleSpinBox_49 doubleSpinBox_30 doubleSpinBox_28 "
    "doubleSpinBox_31 doubleSpinBox_29 doubleSpinBox_32 doubleSpinBox_34 doubleSpinBox_9 "
    "readAllAdvanced saveParamsAdvanced restoreAdvanced doubleSpinBox_20 doubleSpinBox_3 "
    "addressInput write writeAllDev doubleSpinBox_13 comboBox_7 doubleSpinBox_12 comboBox_2 "
    "doubleSpinBox_18 comboBox_5 doubleSpinBox_48 comboBox_3 doubleSpinBox_39 comboBox_11 "
    "doubleSpinBox_15 comboBox_8 doubleSpinBox_17 comboBox_9 doubleSpinBox_38 comboBox_10 "
    "doubleSpinBox_10 comboBox_6 dashboardStartStopButton clearGraphsButton dashboardExportPlot";

// Members of the generated class by class, 985 in all.
struct ClassCount {
    // Exact class of the member, not a base class. A QLabel is also a QFrame and a QWidget, so
    // counting by inheritance would count it three times.
    const char *cls;
    // Number of members of exactly that class. Adding one widget to the form changes its count and
    // the total.
    int count;
};

// The counts cross-check the other tables. The 125 double spin boxes are 100 parameter editors
// (30, 21, 19 and 30 by page), 18 dashboard displays, the 6 temperature nodes and valueDisplay.
// The 25 combo boxes are 4 parameter editors, 18 plot selectors and the 3 boxes for sensor type,
// number of assist levels and pedal assist type. The 40 frames, 16 actions, 10 lamps and 5 menus
// equal the lengths of their own tables. When a count is off, look first at the table that lists
// the class.
inline const ClassCount memberClasses[] = {
    {"QLabel", 249}, {"QWidget", 200}, {"QHBoxLayout", 178}, {"QDoubleSpinBox", 125},
    {"QVBoxLayout", 44}, {"QFrame", 40}, {"QPushButton", 30}, {"QComboBox", 25},
    {"QAction", 16}, {"QGridLayout", 16}, {"QCheckBox", 13}, {"QLed", 10},
    {"QSpacerItem", 7}, {"QSpinBox", 6}, {"QScrollArea", 5}, {"QMenu", 5},
    {"QGraphicsView", 2}, {"QTextEdit", 2}, {"QTabWidget", 1}, {"VoltageCutoffSlider", 1},
    {"ThrottleGraph", 1}, {"SensorlessStartingGraph", 1}, {"TemperatureFeedbackGraph", 1},
    {"AssistLevelGraph", 1}, {"QSlider", 1}, {"QTableWidget", 1}, {"QCustomPlot", 1},
    {"QLineEdit", 1}, {"QPlainTextEdit", 1}, {"QMenuBar", 1},
};

// Member order of the Dev Screen page, which differs from its grid order.
inline const char devMemberOrder[] =
    "devScreen horizontalLayout_26 devScreenWidget gridLayout_3 hr3 nameLabel valueDisplay read "
    "write name valueLabel clearButton addressLabel addressInput numUnsaved label hr2 "
    "hexCheckboxContainer horizontalLayout_48 hexCheckLabel hexCheckbox FWUpdateButton "
    "FWVersLabel FWVersDisplay HWIDLabel HWID_Display batchLabel batchDisplay serialNumLabel "
    "serialNumDisplay writeAllDev readAllDev list_unsaved replyText";

// Every frame: shape, shadow and, for the framed groups, the heading label and its text.
// Headings are 12 points, bold and underlined.
struct FrameEntry {
    // Object name of the frame. Lines such as hr2 are listed too, because Qt draws a line as a
    // QFrame with a line shape.
    const char *frame;
    // Key of the QFrame::Shape value, kept as text so that the table needs no QFrame header and a
    // failure can print a readable name.
    const char *shape;
    // Key of the QFrame::Shadow value. Shape and shadow share one frame style in Qt, but they are
    // given apart because either can be wrong alone.
    const char *shadow;
    // Object name of the heading label, or null for a frame without one. Test for null before
    // treating it as a string.
    const char *heading;
    // Text of the heading, null exactly where heading is null.
    const char *text;
};

// Three kinds of frame occur: 27 panels that are StyledPanel and Plain, 4 lines that are HLine and
// Sunken, and 9 borderless containers that are NoFrame and Plain. The first 24 panels have a
// heading. Being exact, the table also holds frames that show nothing, since one with an unwanted
// border would change the look of the page. Example: frame_9 is a plain panel whose label_42 reads
// Voltage Faults, the heading over the rows from fastUnderVoltage to ratedSystemVoltage.
inline const FrameEntry frames[] = {
    {"motorParams", "StyledPanel", "Plain", "motorLabel", "Motor Settings"},
    {"batteryParams", "StyledPanel", "Plain", "batteryLabel", "Battery Limits"},
    {"vehicleParams", "StyledPanel", "Plain", "label_5", "Vehicle Parameters"},
    {"faultsframe", "StyledPanel", "Plain", "label_13", "Faults and Warnings"},
    {"frame", "StyledPanel", "Plain", "label_65", "Feedback Bandwidth Tuning"},
    {"torqueParams", "StyledPanel", "Plain", "label_4", "Output Torque Ramping"},
    {"frame_4", "StyledPanel", "Plain", "label_23", "Virtual Electronic Freewheeling"},
    {"frame_5", "StyledPanel", "Plain", "label_33", "Top Speed Overdrive"},
    {"frame_6", "StyledPanel", "Plain", "label_56", "Throttle + Brake Parameters"},
    {"frame_9", "StyledPanel", "Plain", "label_42", "Voltage Faults"},
    {"frame_8", "StyledPanel", "Plain", "label_75", "Sensorless Starting Parameters"},
    {"frame_7", "StyledPanel", "Plain", "label_38", "Speed Limit Tuning Parameters"},
    {"AccessLevel3Frame", "StyledPanel", "Plain", "label_67", "Access Level 3 Parameters"},
    {"EngineBrakingFrame", "StyledPanel", "Plain", "label_EngineBrakingFrame",
     "Engine Braking Parameters"},
    {"frame_20", "StyledPanel", "Plain", "label_temperatureparameters",
     "Motor Temperature Parameters"},
    {"frame_22", "StyledPanel", "Plain", "label_temperature_limits", "Temperature Limits"},
    {"frame_23", "StyledPanel", "Plain", "label_temperature_readings", "Temperature Readings"},
    {"frame_21", "StyledPanel", "Plain", "label_100", "Inferred Temperature Rollback Parameters"},
    {"frame_temp_graph", "StyledPanel", "Plain", "label_160", "Load Temperature Sensor Presets"},
    {"frame_16", "StyledPanel", "Plain", "label_102", "Assist Level Parameters"},
    {"frame_pas_chart", "StyledPanel", "Plain", "label_pas_chart_frame", "Assist Level Chart"},
    {"frame_19", "StyledPanel", "Plain", "label_118", "System Configuration"},
    {"torqueSensorConfigFrame", "StyledPanel", "Plain", "label_123",
     "Torque Sensor Configuration"},
    {"pasConfigFrame", "StyledPanel", "Plain", "label_108", "PAS Configuration"},
    {"frame_2", "StyledPanel", "Plain", nullptr, nullptr},
    {"frame_3", "StyledPanel", "Plain", nullptr, nullptr},
    {"dashboardFaultsFrame", "StyledPanel", "Plain", nullptr, nullptr},
    {"line1", "HLine", "Sunken", nullptr, nullptr},
    {"line", "HLine", "Sunken", nullptr, nullptr},
    {"hr2", "HLine", "Sunken", nullptr, nullptr},
    {"hr3", "HLine", "Sunken", nullptr, nullptr},
    {"verticalFrame_1", "NoFrame", "Plain", nullptr, nullptr},
    {"verticalFrame_digital_1", "NoFrame", "Plain", nullptr, nullptr},
    {"verticalFrame_digital_2", "NoFrame", "Plain", nullptr, nullptr},
    {"verticalFrame", "NoFrame", "Plain", nullptr, nullptr},
    {"hallSectorContainer", "NoFrame", "Plain", nullptr, nullptr},
    {"velmorFlags", "NoFrame", "Plain", nullptr, nullptr},
    {"velmorFlagsContainer", "NoFrame", "Plain", nullptr, nullptr},
    {"horizontalFrame", "NoFrame", "Plain", nullptr, nullptr},
    {"verticalFrame_2", "NoFrame", "Plain", nullptr, nullptr},
};

// Layout spacing and margins; -1 stands for the style's default on that side. For grids
// hsp and vsp are the horizontal and vertical spacing, for box layouts hsp the spacing.
struct LayoutEntry {
    // Object name of the layout. Layouts are objects but not widgets, so a search restricted to
    // QWidget does not find them.
    const char *layout;
    // Space between neighbours: between columns in a grid, and along its own direction in a box
    // layout, whether that runs across or down.
    int hsp;
    // Space between the rows of a grid. Both values are needed because QGridLayout::spacing
    // returns -1 as soon as they differ, as in gridLayout_5 with 6 and 1. Box layouts have ANY
    // here.
    int vsp;
    // In the order setContentsMargins takes them, and the same order as the m= flag of a row. A -1
    // here is not ANY: it means that the form leaves that side alone, so the expected number has
    // to come from the style in use and can differ between platforms.
    int left, top, right, bottom;
};

// Example: gridLayout_2 has 6 between columns and between rows, the style's margins at the left,
// top and right, and 9 at the bottom. Zero is a real demand and must not be confused with -1,
// since a layout whose margins nobody sets gets those of the style. All 16 grids are here and can
// be told by a second number that is not ANY. Parameter row layouts are described by the sp and m
// flags of their rows instead.
inline const LayoutEntry layouts[] = {
    {"gridLayout_6", 6, 6, 0, 9, 0, 0},
    {"layout_aboveTabs", 6, ANY, 0, 0, 0, 0},
    // Basic Setup
    {"horizontalLayout_65", 0, ANY, 0, 0, 0, 0},
    {"horizontalLayout_42", 3, ANY, 0, 0, 0, 0},
    {"gridLayout_2", 6, 6, -1, -1, -1, 9},
    {"horizontalLayout_27", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_72", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_21", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_22", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_2", 1, ANY, -1, 5, -1, 5},
    {"horizontalLayout_28", 6, ANY, 0, 0, 0, 0},
    {"gridLayout_5", 6, 1, -1, 5, -1, 5},
    {"verticalLayout_16", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_5", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_10", 1, ANY, -1, 6, -1, 6},
    {"horizontalLayout_30", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_23", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_3", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_6", 6, ANY, -1, 5, -1, 5},
    // Advanced Setup
    {"verticalLayout_7", 0, ANY, 0, 0, 0, 0},
    {"horizontalLayout_70", 0, ANY, 0, 0, 0, 0},
    {"gridLayout_4", 6, 6, 11, 11, 11, 11},
    {"horizontalLayout_52", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_73", 6, ANY, 0, 0, 0, 0},
    {"gridLayout_8", 0, 6, 0, 0, 0, 0},
    {"gridLayout_7", 0, 6, 0, 0, 0, 0},
    {"verticalLayout_13", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_18", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_17", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_14", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_19", 1, ANY, -1, 6, -1, 6},
    {"horizontalLayout_54", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_EngineBrake", 1, ANY, -1, 6, -1, 6},
    // Temperature
    {"verticalLayout_41", 0, ANY, 0, 0, 0, 0},
    {"horizontalLayout_87", 0, ANY, 0, 0, 0, 0},
    {"gridLayout_17", 6, 6, 11, 11, 11, 11},
    {"horizontalLayout_90", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_91", 6, ANY, 0, 0, 0, 0},
    {"gridLayout_15", 0, 6, 0, 0, 0, 0},
    {"gridLayout_16", 0, 6, 0, 0, 0, 0},
    {"verticalLayout_42", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_44", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_45", 1, ANY, -1, 5, -1, 5},
    {"horizontalLayout_motortemp", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_43", 1, ANY, -1, 5, -1, 5},
    {"verticalLayout_temp_graph", 1, ANY, -1, 5, -1, 5},
    {"horizontalLayout_166", 4, ANY, 0, 0, 0, 6},
    {"horizontalLayout_tempNodes", 0, ANY, 0, 0, 0, 20},
    // PAS Setup
    {"verticalLayout_40", 6, ANY, 11, 11, 11, 11},
    {"verticalLayout_39", 0, ANY, 0, 0, 0, 0},
    {"gridLayout_12", 6, 6, 0, 0, 0, 0},
    {"horizontalLayout_106", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_107", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_empty_container", 6, ANY, 11, 11, 11, 11},
    {"horizontalLayout_KM5S_container", 6, ANY, 11, 11, 11, 11},
    {"gridLayout_9", 0, 6, 0, 0, 0, 0},
    {"verticalLayout_31", 6, ANY, 11, 11, 11, 11},
    {"horizontalLayout_KM5S", 6, ANY, 0, 0, 0, 0},
    {"assistLevelGridLayout", 6, 6, 0, -1, 0, -1},
    {"horizontalLayout_64", 6, ANY, 0, 0, 0, 0},
    {"rpmSliderLayout", 6, ANY, 1, 0, 0, 0},
    {"verticalLayout_pasChart", 6, ANY, 11, 11, 11, 11},
    {"horizontalLayout_123", 6, ANY, 0, 0, 0, 0},
    {"assistLevelGridLayout1", 6, 6, 0, -1, 0, -1},
    {"gridLayout_14", 0, 6, 0, 0, 0, 0},
    {"verticalLayout_28", 6, ANY, 11, 11, 11, 11},
    {"horizontalLayout_120", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_32", 6, ANY, 11, 11, 11, 11},
    {"verticalLayout_27", 6, ANY, 11, 11, 11, 11},
    // Dashboard
    {"verticalLayout_8", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_9", 6, ANY, 0, 0, 0, 0},
    {"gridLayout", 6, 6, 11, 11, 11, 11},
    {"verticalLayout_11", 6, ANY, -1, -1, -1, 0},
    {"horizontalLayout_34", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_25", 6, ANY, 0, 0, 0, 0},
    {"horizontal_container_for_digital_signals", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_digital_signals_label", 6, ANY, 11, 11, 11, 11},
    {"verticalLayout_digital_signals", 6, ANY, 11, 11, 11, 11},
    {"horizontalLayout_56", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_hall_signals", 6, ANY, 11, 11, 11, 11},
    {"verticalLayout_29", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_30", 6, ANY, 0, -1, -1, -1},
    {"verticalLayout_26", 0, ANY, 0, 0, 0, 0},
    {"horizontalLayout_62", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_63", 6, ANY, 11, 11, 11, 11},
    {"verticalLayout_20", 6, ANY, 0, 0, 0, 0},
    {"verticalLayout_12", 6, ANY, 11, 11, 11, 11},
    {"verticalLayout_15", 6, ANY, 11, 11, 11, 11},
    {"horizontalLayout_71", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_46", 0, ANY, 0, 0, 0, 15},
    {"horizontalLayout_47", 6, ANY, 0, 0, 0, 0},
    {"horizontalLayout_53", 0, ANY, 6, 0, 0, 0},
    // Dev Screen
    {"horizontalLayout_26", 6, ANY, 11, 11, 11, 11},
    {"gridLayout_3", 6, 6, 2, 2, 2, 2},
    {"horizontalLayout_48", 6, ANY, 11, 11, 11, 11},
};

// Cells of the grids: the widget or layout, its cell and span, and whether the cell
// aligns it to the top.
struct CellEntry {
    // Object name of the grid. Cells count from 0 within their own grid, so positions in different
    // grids cannot be compared.
    const char *grid;
    // Object name of what fills the cell. It can be a layout, as with layout_aboveTabs and
    // horizontalLayout_64, so look it up as a QObject and compare with both the item's widget and
    // its layout.
    const char *item;
    // The order of QGridLayout::getItemPosition: position first, then size. The span counts cells
    // and includes the first, so 1, 1 is a single cell and 0 would be meaningless.
    int row, column, rowSpan, columnSpan;
    // True demands Qt::AlignTop. An item without alignment is stretched to fill its cell; one
    // aligned to the top keeps its own height, and spare space stays below it.
    bool top;
};

// Example: widget_2 at 1, 1 with span 2, 1 covers rows 1 and 2 of column 1, beside widget_3 in row
// 1 and frame_5 in row 2 of column 2. In gridLayout_3, hr2 with a column span of 6 runs across
// columns 0 to 5, and addressInput covers columns 1 and 2, so that the next item starts at 3. Gaps
// in the numbering are part of the expectation: gridLayout_7 starts at row 3 and gridLayout_3 has
// nothing in row 10. Do not renumber them, even though closing a gap would hardly show.
inline const CellEntry cells[] = {
    {"gridLayout_6", "layout_aboveTabs", 0, 0, 1, 1, false},
    {"gridLayout_6", "tabWidget", 1, 0, 1, 1, false},
    {"gridLayout_2", "widget", 0, 1, 1, 1, false},
    {"gridLayout_2", "widget_15", 0, 2, 1, 1, false},
    {"gridLayout_2", "widget_2", 1, 1, 2, 1, false},
    {"gridLayout_2", "widget_3", 1, 2, 1, 1, true},
    {"gridLayout_2", "frame_5", 2, 2, 1, 1, true},
    {"gridLayout_5", "batteryBoxes", 1, 0, 1, 1, false},
    {"gridLayout_5", "voltageCutoffSlider", 1, 1, 1, 1, false},
    {"gridLayout_4", "widget_23", 0, 0, 1, 1, false},
    {"gridLayout_4", "widget_20", 0, 1, 1, 1, false},
    {"gridLayout_4", "leftWidget", 1, 0, 1, 1, false},
    {"gridLayout_4", "rightWidget", 1, 1, 1, 1, false},
    {"gridLayout_8", "frame_6", 0, 0, 1, 1, true},
    {"gridLayout_8", "frame_9", 2, 0, 1, 1, true},
    {"gridLayout_7", "frame_8", 3, 0, 1, 1, true},
    {"gridLayout_7", "frame_7", 4, 0, 1, 1, true},
    {"gridLayout_7", "AccessLevel3Frame", 5, 0, 1, 1, true},
    {"gridLayout_7", "EngineBrakingFrame", 6, 0, 1, 1, true},
    {"gridLayout_17", "widget_93", 0, 0, 1, 1, false},
    {"gridLayout_17", "widget_94", 0, 1, 1, 1, false},
    {"gridLayout_17", "leftWidget1", 1, 0, 1, 1, true},
    {"gridLayout_17", "rightWidget1", 1, 1, 1, 1, false},
    {"gridLayout_15", "frame_20", 0, 0, 1, 1, true},
    {"gridLayout_15", "frame_22", 1, 0, 1, 1, true},
    {"gridLayout_15", "frame_23", 2, 0, 1, 1, true},
    {"gridLayout_16", "frame_21", 0, 0, 1, 1, true},
    {"gridLayout_16", "frame_temp_graph", 1, 0, 1, 1, true},
    {"gridLayout_12", "widget_35", 0, 0, 1, 1, false},
    {"gridLayout_12", "widget_44", 0, 1, 1, 1, false},
    {"gridLayout_12", "empty_container", 1, 0, 1, 1, false},
    {"gridLayout_12", "usingKM5Scontainer", 1, 1, 1, 1, false},
    {"gridLayout_12", "leftWidget_3", 2, 0, 1, 1, false},
    {"gridLayout_12", "rightWidget_3", 2, 1, 1, 1, true},
    {"gridLayout_9", "frame_16", 0, 0, 1, 1, true},
    {"gridLayout_9", "horizontalLayout_64", 1, 0, 1, 1, false},
    {"gridLayout_9", "frame_pas_chart", 2, 0, 1, 1, true},
    {"gridLayout_14", "frame_19", 1, 0, 1, 1, false},
    {"gridLayout_14", "torqueSensorConfigFrame", 2, 0, 1, 1, false},
    {"gridLayout_14", "pasConfigFrame", 3, 0, 1, 1, false},
    {"gridLayout", "frame_2", 1, 0, 1, 1, false},
    {"gridLayout", "widget_14", 1, 1, 1, 1, false},
    {"gridLayout_3", "addressLabel", 2, 0, 1, 1, false},
    {"gridLayout_3", "addressInput", 2, 1, 1, 2, false},
    {"gridLayout_3", "FWUpdateButton", 2, 3, 1, 1, false},
    {"gridLayout_3", "FWVersLabel", 2, 4, 1, 1, false},
    {"gridLayout_3", "FWVersDisplay", 2, 5, 1, 1, false},
    {"gridLayout_3", "nameLabel", 3, 0, 1, 1, false},
    {"gridLayout_3", "name", 3, 1, 1, 2, false},
    {"gridLayout_3", "HWIDLabel", 3, 4, 1, 1, false},
    {"gridLayout_3", "HWID_Display", 3, 5, 1, 1, false},
    {"gridLayout_3", "valueLabel", 4, 0, 1, 1, false},
    {"gridLayout_3", "valueDisplay", 4, 1, 1, 2, false},
    {"gridLayout_3", "batchLabel", 4, 4, 1, 1, false},
    {"gridLayout_3", "batchDisplay", 4, 5, 1, 1, false},
    {"gridLayout_3", "write", 5, 1, 1, 1, false},
    {"gridLayout_3", "read", 5, 2, 1, 1, false},
    {"gridLayout_3", "serialNumLabel", 5, 4, 1, 1, false},
    {"gridLayout_3", "serialNumDisplay", 5, 5, 1, 1, false},
    {"gridLayout_3", "hr2", 6, 0, 1, 6, false},
    {"gridLayout_3", "label", 7, 0, 1, 1, false},
    {"gridLayout_3", "numUnsaved", 7, 1, 1, 1, false},
    {"gridLayout_3", "list_unsaved", 7, 2, 1, 1, false},
    {"gridLayout_3", "writeAllDev", 7, 3, 1, 1, false},
    {"gridLayout_3", "readAllDev", 7, 4, 1, 2, false},
    {"gridLayout_3", "hr3", 8, 0, 1, 6, false},
    {"gridLayout_3", "hexCheckboxContainer", 9, 0, 1, 2, false},
    {"gridLayout_3", "replyText", 11, 0, 1, 6, false},
    {"gridLayout_3", "clearButton", 12, 4, 1, 2, false},
};

// Texts and tool tips of the widgets that are not parameter rows (property "text" or
// "toolTip"); SOME = any non-empty text, "" = empty.
struct TextEntry {
    // Object name of the widget. It may appear twice, once for each property; object and property
    // together identify a record.
    const char *object;
    // Name of the Qt property to read. replyText is the one object that uses plainText, because
    // its text is not in a property called text.
    const char *property;
    // Compared as source text, so markup such as <h4> and entities count, and surrounding blanks
    // too, as in " Digital Signals: ".
    const char *expected;
};

// Shared by the read buttons of the four setup pages. With one constant, a button whose tip has
// drifted from the others fails instead of having its own wording recorded.
inline const char READ_TIP[] =
    "<p>Read and display all of the settings that are currently loaded on the controller.</p>";
// Shared by the four save buttons in the same way. It has no closing full stop, unlike READ_TIP,
// and the comparison is exact.
inline const char SAVE_TIP[] = "<p>Save all the modified settings to the controller</p>";

// Captions of parameter rows, dashboard values and lamps have their texts and tips in their own
// tables, and frame headings have their text in frames, so for a heading only the tip stands here.
// An empty text is expected of check boxes whose caption is a separate label, such as checkBox_4:
// a text of their own would show the caption twice. An empty tip is a demand as well, so
// doubleSpinBox_33 fails if it ever gets one. Several records share a line; add new ones beside
// the others for the same object.
inline const TextEntry texts[] = {
    // buttons of the four setup pages
    {"readAll", "text", "Read Parameters"}, {"readAll", "toolTip", READ_TIP},
    {"saveParamsBasic", "text", "Save Parameters"}, {"saveParamsBasic", "toolTip", SAVE_TIP},
    {"restore", "text", "Restore Parameters"}, {"restore", "toolTip", SOME},
    {"importDefaultsButton", "text", "Load Default Parameters"},
    {"importDefaultsButton", "toolTip", ""},
    {"autotuneWizard", "text", "Autotune"}, {"autotuneWizard", "toolTip", SOME},
    {"clearFaults", "text", "Clear Faults"}, {"clearFaults", "toolTip", ""},
    {"readAllAdvanced", "text", "Read Parameters"}, {"readAllAdvanced", "toolTip", READ_TIP},
    {"saveParamsAdvanced", "text", "Save Parameters"},
    {"saveParamsAdvanced", "toolTip", SAVE_TIP},
    {"restoreAdvanced", "text", "Restore Parameters"}, {"restoreAdvanced", "toolTip", SOME},
    {"importAdvancedDefaultsButton", "text", "Load Default Parameters"},
    {"importAdvancedDefaultsButton", "toolTip", ""},
    {"readAllTemperature", "text", "Read Parameters"},
    {"readAllTemperature", "toolTip", READ_TIP},
    {"saveParamsTemperature", "text", "Save Parameters"},
    {"saveParamsTemperature", "toolTip", SAVE_TIP},
    {"restoreTemperature", "text", "Restore Parameters"},
    {"restoreTemperature", "toolTip", SOME},
    {"importDefaultsButtonTemperature", "text", "Load Default Parameters"},
    {"importDefaultsButtonTemperature", "toolTip", ""},
    {"readMotorTemp", "text", "Refresh Motor Temperature Readings"},
    {"readMotorTemp", "toolTip",
     "<p>Click this button to refresh the reading of the motor temperature sensor. It is not "
     "updated in realtime.</p>"},
    {"readAllPedalAssist", "text", "Read Parameters"},
    {"readAllPedalAssist", "toolTip", READ_TIP},
    {"saveParamsPedalAssist", "text", "Save Parameters"},
    {"saveParamsPedalAssist", "toolTip", SAVE_TIP},
    {"restorePedalAssist", "text", "Restore Parameters"},
    {"restorePedalAssist", "toolTip", SOME},
    {"importPedalAssistDefaultsButton", "text", "Load Default Parameters"},
    {"importPedalAssistDefaultsButton", "toolTip", ""},
    // Basic Setup
    {"motorLabel", "toolTip", SOME},
    {"label_68", "text", "<h4>Motor Parameters</h4>"}, {"label_68", "toolTip", SOME},
    {"label_69", "text", "<h4>Motor Limits</h4>"}, {"label_69", "toolTip", SOME},
    {"batteryLabel", "toolTip", SOME}, {"label_5", "toolTip", SOME},
    {"label_13", "toolTip", SOME}, {"label_65", "toolTip", SOME}, {"label_4", "toolTip", SOME},
    {"label_23", "toolTip", SOME}, {"label_33", "toolTip", SOME},
    {"doubleSpinBox_33", "toolTip", ""},
    // Advanced Setup
    {"label_56", "toolTip", SOME}, {"label_42", "toolTip", SOME}, {"label_75", "toolTip", SOME},
    {"label_38", "toolTip", SOME}, {"label_67", "toolTip", SOME},
    {"label_EngineBrakingFrame", "toolTip", TODO},
    {"label_45", "text", "Enable Access Level 3"}, {"label_45", "toolTip", SOME},
    {"widget_36", "toolTip", SOME}, {"widget_45", "toolTip", ""},
    {"ratedSystemVoltageCheckBox", "text", ""},
    // Temperature
    {"temperature_description", "text", SOME},
    {"label_temperature_spacer", "text", ""}, {"label_temperature_spacer_2", "text", ""},
    {"label_100", "toolTip", "<p>Todo: Add tooltip</p>"},
    {"tempSensorType", "toolTip", SOME},
    {"widget_temperatureSetpointsGraph", "toolTip", ""},
    // PAS Setup
    {"label_102", "toolTip", SOME},
    {"km5sMessage", "text",
     "Switching between assist levels requires use of a KM5S display. Without a display "
     "connected to control the assist level, the reference PAS power and max speed will "
     "always be in effect."},
    {"label_KM5S", "text", "Using KM5S Display"},
    {"label_KM5S", "toolTip",
     "<p>Checking this box enables the KM5S communication protocol between the controller and "
     "the display, and also sets the display as the source for changing assist levels.</p>"},
    {"usingKM5S", "text", ""},
    {"rpmSliderDisplay", "text", "000"}, {"label_46", "text", "RPM"},
    {"label_pas_chart_frame", "toolTip",
     "<p>The chart below shows the behaviour of the system at various assist levels.</p>"},
    {"numAssistLevelsWidget", "toolTip", SOME},
    {"label_120", "text", "Number of Display Assist Levels"}, {"label_120", "toolTip", ""},
    {"label_118", "toolTip", SOME},
    {"label_116", "text", "Load Pedal Sensor Presets"}, {"label_116", "toolTip", SOME},
    {"label_123", "toolTip", ""}, {"label_108", "toolTip", SOME},
    {"checkBox_4", "text", ""}, {"checkBox_5", "text", ""},
    // Dashboard
    {"label_hallTitle", "text", " Digital Signals: "}, {"label_hallTitle", "toolTip", SOME},
    {"label_37", "text", "Ebike Flags: "},
    {"label_37", "toolTip",
     "<p>This shows which of the relevant flag bits are active regarding the state of the "
     "controller based on the throttle, ebrake, and fwd/rev signal lines.</p>"},
    {"label_63", "text", "Faults"}, {"label_63", "toolTip", SOME},
    {"dashboardClearFaults", "text", "Clear Faults"},
    {"dashboardStartStopButton", "text", "Start/Stop Graph"},
    {"dashboardStartStopButton", "toolTip", SOME},
    {"clearGraphsButton", "text", "Reset Graph"},
    {"clearGraphsButton", "toolTip", "<p>This will clear the graph to start a new plot.</p>"},
    {"dashboardExportPlot", "text", "Export Graph Data"},
    {"dashboardExportPlot", "toolTip", SOME},
    // Dev Screen
    {"addressLabel", "text", "Address:"}, {"addressLabel", "toolTip", SOME},
    {"FWUpdateButton", "text", "Update Firmware"},
    {"FWUpdateButton", "toolTip",
     "<p>Only V6 Corvanes and V6 Kelvras can have their firmware updated.<br>Older controllers "
     "(V5 and earlier) cannot be updated through this tool.</p>"},
    {"FWVersLabel", "text", "Firmware:"},
    {"FWVersLabel", "toolTip", "<p>This is the firmware version on the controller.</p>"},
    {"nameLabel", "text", "Name:"},
    {"nameLabel", "toolTip",
     "<p>This will display the name associated with the selected memory address.</p>"},
    {"HWIDLabel", "text", "Hardware ID:"},
    {"HWIDLabel", "toolTip", "<p>This is the Hardware ID of the controller.</p>"},
    {"valueLabel", "text", "Value:"}, {"valueLabel", "toolTip", SOME},
    {"batchLabel", "text", "Batch #:"},
    {"batchLabel", "toolTip", "<p>This is the manufacturing batch number of the controller.</p>"},
    {"write", "text", "Save"}, {"read", "text", "Read"},
    {"serialNumLabel", "text", "Serial #:"},
    {"serialNumLabel", "toolTip", "<p>This is the Ostrel serial number of the controller.</p>"},
    {"label", "text", "Number of Unsaved Values:"},
    {"list_unsaved", "text", "List Unsaved Parameters"},
    {"writeAllDev", "text", "Save All"}, {"readAllDev", "text", "Read All"},
    {"hexCheckLabel", "text", "Reply:"}, {"hexCheckbox", "text", "Display Communication in Hex"},
    {"clearButton", "text", "Clear"},
    {"replyText", "plainText", ""},
};

// Further settings, read through the object's property of that name and written as text
// (sizes "WxH", size policies "H/V" with a stretch in brackets, fonts "family points
// [bold] [underline]", enums by key).
struct SettingEntry {
    // Object name. It may be the window itself, an action or a layout, not only a widget inside
    // the form.
    const char *object;
    // Usually a declared Qt property. Two names are not: parent stands for the object name of the
    // parent, and pointSize for a part of the font. QObject::property returns an invalid value for
    // names it does not know, so these two need a case of their own.
    const char *property;
    // Always text, so that one table can hold sizes, fonts, flags and numbers; the value read has
    // to be brought into the same notation. Booleans are true and false, and whole numbers have no
    // decimals.
    const char *expected;
};

// How to read the notations: Preferred(1)/Expanding is a horizontal policy with stretch 1 and a
// vertical one without; 16777215x25 limits the height only, the width being NOLIM. A font family
// may contain blanks, so in Liberation Sans 12 bold underline the number marks where it ends.
// Alignment keys need care, because AlignLeading and AlignLeft are the same value in Qt, as are
// AlignTrailing and AlignRight, so the text depends on which key is written out. A count of 0 says
// that the form leaves a combo box empty. An object may have many records, one for each property.
inline const SettingEntry settings[] = {
    // window and frame
    {"MainWindow", "size", "1200x940"},
    {"MainWindow", "minimumSize", "10x10"},
    {"MainWindow", "maximumSize", "16777215x1000"},
    {"MainWindow", "sizePolicy", "Preferred/Minimum"},
    {"MainWindow", "font", "Liberation Sans 10"},
    {"MainWindow", "windowTitle", "Corvane Suite"},
    {"MainWindow", "windowModality", "NonModal"},
    {"MainWindow", "documentMode", "false"},
    {"MainWindow", "dockNestingEnabled", "false"},
    {"centralWidget", "sizePolicy", "Preferred/Preferred"},
    {"centralWidget", "minimumSize", "0x0"},
    {"centralWidget", "maximumSize", "16777215x16777215"},
    {"tabWidget", "sizePolicy", "Preferred/Preferred"},
    {"tabWidget", "maximumSize", "16777215x16777215"},
    {"tabWidget", "font", "Liberation Sans 12"},
    {"tabWidget", "focusPolicy", "TabFocus"},
    {"tabWidget", "documentMode", "false"},
    {"tabWidget", "currentIndex", "0"},
    {"menuBar", "sizePolicy", "MinimumExpanding/Minimum"},
    {"actionPreferences", "menuRole", "PreferencesRole"},
    {"actionPreferences", "iconText", "Preferences"},
    {"actionPreferences", "toolTip", "Change baudrate, timeouts, etc"},
    // pages and scroll areas
    {"releaseScreen", "sizePolicy", "Preferred/Expanding"},
    {"scrollArea", "sizePolicy", "Preferred/Preferred"},
    {"scrollArea", "focusPolicy", "NoFocus"},
    {"scrollArea", "frameShape", "NoFrame"},
    {"scrollArea", "widgetResizable", "true"},
    {"scrollAreaWidgetContents_2", "sizePolicy", "Preferred/Fixed"},
    {"displayParameters", "sizePolicy", "Preferred/Expanding"},
    {"displayParameters", "font", "Liberation Sans 11"},
    {"gridLayout_2", "sizeConstraint", "SetMinimumSize"},
    {"advancedScreen", "sizePolicy", "Preferred/Fixed"},
    {"scrollArea_2", "focusPolicy", "NoFocus"},
    {"scrollArea_2", "frameShape", "NoFrame"},
    {"scrollArea_2", "widgetResizable", "true"},
    {"scrollAreaWidgetContents", "sizePolicy", "Preferred/Fixed"},
    {"advancedParameters", "font", "Liberation Sans 11"},
    {"leftWidget", "sizePolicy", "Preferred(1)/Expanding"},
    {"rightWidget", "sizePolicy", "Preferred(1)/Expanding"},
    {"temperatureScreen", "sizePolicy", "Preferred/Expanding"},
    {"scrollArea_5", "frameShape", "NoFrame"},
    {"scrollArea_5", "focusPolicy", "NoFocus"},
    {"scrollArea_5", "widgetResizable", "true"},
    {"scrollAreaWidgetContents_6", "sizePolicy", "Preferred/Fixed"},
    {"temperatureParameters", "font", "Liberation Sans 11"},
    {"leftWidget1", "sizePolicy", "Preferred(1)/Expanding"},
    {"rightWidget1", "sizePolicy", "Preferred(1)/Expanding"},
    {"pasScreen", "sizePolicy", "Preferred/Expanding"},
    {"pasScreen", "autoFillBackground", "false"},
    {"scrollArea_4", "frameShape", "NoFrame"},
    {"scrollArea_4", "focusPolicy", "NoFocus"},
    {"scrollArea_4", "lineWidth", "1"},
    {"scrollArea_4", "widgetResizable", "true"},
    {"scrollAreaWidgetContents_5", "sizePolicy", "Preferred/Fixed"},
    {"pedalAssistParameters", "sizePolicy", "Expanding/Expanding"},
    {"pedalAssistParameters", "font", "Liberation Sans 11"},
    {"leftWidget_3", "sizePolicy", "Preferred(1)/Expanding"},
    {"rightWidget_3", "sizePolicy", "Preferred(1)/Expanding"},
    {"frame_16", "sizePolicy", "Preferred(1)/Fixed"},
    {"frame_pas_chart", "sizePolicy", "Preferred(1)/Fixed"},
    {"dashboardScreen", "sizePolicy", "Preferred/Expanding"},
    {"scrollArea_3", "frameShape", "NoFrame"},
    {"scrollArea_3", "focusPolicy", "NoFocus"},
    {"scrollArea_3", "widgetResizable", "true"},
    {"dashboardParameters", "font", "Liberation Sans 11"},
    {"gridLayout", "sizeConstraint", "SetMinimumSize"},
    {"devScreen", "sizePolicy", "Preferred/Expanding"},
    {"devScreenWidget", "font", "Liberation Sans 11"},
    {"gridLayout_3", "sizeConstraint", "SetMinimumSize"},
    // Basic Setup
    {"motorParams", "sizePolicy", "Preferred/Fixed"},
    {"motorParams", "font", "Liberation Sans 11"},
    {"vehicleParams", "minimumSize", "0x140"},
    {"frame", "sizePolicy", "Preferred/Fixed"},
    {"frame_4", "sizePolicy", "Preferred/Fixed"},
    {"autotuneWizard", "maximumSize", "200x16777215"},
    {"label_10", "maximumSize", "16777215x20"},
    {"label_23", "maximumSize", "16777215x25"},
    {"label_33", "maximumSize", "16777215x25"},
    {"label_12", "textFormat", "AutoText"},
    {"label_13", "sizePolicy", "Preferred/Preferred"},
    {"label_13", "alignment", "AlignLeading|AlignVCenter"},
    {"label_13", "layoutDirection", "LeftToRight"},
    {"voltageCutoffSlider", "minimumSize", "80x200"},
    {"voltageCutoffSlider", "maximumSize", "80x190"},
    {"faultDisplay", "sizePolicy", "Preferred/Fixed"},
    {"faultIndicator", "minimumSize", "30x30"},
    {"faultIndicator", "maximumSize", "30x30"},
    {"faultIndicator", "sizePolicy", "Fixed/Fixed"},
    {"faultIndicator", "focusPolicy", "NoFocus"},
    {"faultIndicator", "frameShape", "NoFrame"},
    {"clearFaults", "focusPolicy", "ClickFocus"},
    {"faultText", "readOnly", "true"},
    {"faultText", "sizePolicy", "Expanding/Fixed"},
    {"faultText", "minimumSize", "0x50"},
    {"faultText", "maximumSize", "16777215x120"},
    {"faultText", "font", "Liberation Mono 11"},
    {"faultText", "focusPolicy", "ClickFocus"},
    // Advanced Setup
    {"label_56", "maximumSize", "16777215x25"},
    {"label_38", "maximumSize", "16777215x25"},
    {"label_67", "maximumSize", "16777215x20"},
    {"label_EngineBrakingFrame", "maximumSize", "16777215x25"},
    {"label_79", "maximumSize", "16777215x25"},
    {"widget_36", "minimumSize", "400x280"},
    {"widget_36", "maximumSize", "16777215x16777215"},
    {"widget_45", "minimumSize", "460x280"},
    {"widget_45", "maximumSize", "16777215x16777215"},
    {"ratedSystemVoltageCheckBox", "maximumSize", "20x16777215"},
    {"ratedSystemVoltageCheckBox", "baseSize", "20x20"},
    {"ratedSystemVoltageCheckBox", "enabled", "true"},
    {"widget_25", "minimumSize", "0x25"},
    {"widget_25", "maximumSize", "16777215x20"},
    {"AccessLevelBox", "checked", "false"},
    // Temperature
    {"label_temperatureparameters", "maximumSize", "16777215x40"},
    {"temperature_description", "wordWrap", "true"},
    {"temperature_description", "minimumSize", "100x40"},
    {"temperature_description", "maximumSize", "16777215x200"},
    {"label_temperature_spacer", "minimumSize", "100x8"},
    {"label_temperature_spacer", "maximumSize", "16777215x10"},
    {"label_temperature_spacer_2", "minimumSize", "100x8"},
    {"label_temperature_spacer_2", "maximumSize", "16777215x10"},
    {"TempSensingBox", "minimumSize", "20x0"},
    {"widget_readMotorTemp", "maximumSize", "16777215x25"},
    {"readMotorTemp", "maximumSize", "300x25"},
    {"label_160", "font", "Liberation Sans 12 bold underline"},
    {"comboBox_tempSensorType", "enabled", "false"},
    {"comboBox_tempSensorType", "sizePolicy", "Expanding/Fixed"},
    {"comboBox_tempSensorType", "maximumSize", "140x16777215"},
    {"comboBox_tempSensorType", "editable", "false"},
    {"comboBox_tempSensorType", "sizeAdjustPolicy", "AdjustToContents"},
    {"comboBox_tempSensorType", "frame", "true"},
    {"comboBox_tempSensorType", "count", "0"},
    {"widget_temperatureSetpointsGraph", "minimumSize", "460x220"},
    {"widget_temperatureSetpointsGraph", "maximumSize", "16777215x16777215"},
    {"widget_temperatureSetpointsGraph", "parent", "frame_temp_graph"},
    {"nodeValuesContainer", "maximumSize", "16777215x45"},
    // PAS Setup
    {"km5sMessage", "wordWrap", "true"},
    {"widget_KM5S", "maximumSize", "16777215x25"},
    {"usingKM5S", "maximumSize", "20x20"},
    {"assistLevelChart", "sizePolicy", "Preferred/Maximum"},
    {"widget_16", "enabled", "true"},
    {"widget_16", "sizePolicy", "Expanding/Minimum"},
    {"widget_16", "parent", "leftWidget_3"},
    {"rpmSliderDisplay", "sizePolicy", "Minimum/Preferred"},
    {"rpmSliderDisplay", "alignment", "AlignCenter"},
    {"rpmSlider", "orientation", "Vertical"},
    {"rpmSlider", "minimum", "1"},
    {"rpmSlider", "maximum", "1000"},
    {"rpmSlider", "enabled", "true"},
    {"rpmSlider", "sizePolicy", "Minimum(80)/Expanding"},
    {"label_46", "sizePolicy", "Minimum/Preferred"},
    {"label_46", "layoutDirection", "LeftToRight"},
    {"label_46", "alignment", "AlignCenter"},
    {"label_102", "maximumSize", "16777215x25"},
    {"label_pas_chart_frame", "maximumSize", "16777215x25"},
    {"label_123", "maximumSize", "16777215x25"},
    {"label_118", "maximumSize", "16777215x16777215"},
    {"label_108", "maximumSize", "16777215x16777215"},
    {"numAssistLevelsWidget", "maximumSize", "360x25"},
    {"label_120", "alignment", "AlignCenter"},
    {"numAssistLevels", "maximumSize", "100x16777215"},
    {"numAssistLevels", "sizePolicy", "Expanding/Fixed"},
    {"numAssistLevels", "count", "0"},
    {"assistLevelChart1", "sizePolicy", "Preferred/Maximum"},
    {"frame_19", "minimumSize", "0x0"},
    {"pedal_assist_type_widget", "maximumSize", "16777215x25"},
    {"pedal_assist_type", "maximumSize", "250x16777215"},
    {"pedal_assist_type", "sizePolicy", "Expanding/Fixed"},
    {"pedal_assist_type", "count", "0"},
    {"widget_60", "sizePolicy", "Fixed/Preferred"},
    {"widget_58", "sizePolicy", "Fixed/Preferred"},
    {"label_132", "maximumSize", "16777215x25"},
    {"label_132", "alignment", "AlignTrailing|AlignVCenter"},
    {"label_132", "indent", "9"},
    {"label_132", "margin", "0"},
    {"label_117", "maximumSize", "16777215x16777215"},
    {"label_117", "alignment", "AlignTrailing|AlignVCenter"},
    {"label_117", "indent", "9"},
    {"label_117", "margin", "0"},
    // Dashboard
    {"label_hallTitle", "font", "Liberation Sans 12"},
    {"label_37", "font", "Liberation Sans 12"},
    {"label_63", "font", "Liberation Sans 12 underline"},
    {"hallTableWidget", "pointSize", "9"},
    {"hallTableWidget", "styleSheet", "QTableView::item\n{\nfont-size: 9px;\n}"},
    {"hallTableWidget", "rowCount", "0"},
    {"hallTableWidget", "columnCount", "0"},
    {"dashboardFaultIndicator", "sizePolicy", "Fixed/Fixed"},
    {"dashboardFaultIndicator", "minimumSize", "30x30"},
    {"dashboardFaultIndicator", "maximumSize", "30x30"},
    {"dashboardFaultIndicator", "focusPolicy", "NoFocus"},
    {"dashboardFaultIndicator", "frameShape", "NoFrame"},
    {"dashboardClearFaults", "focusPolicy", "ClickFocus"},
    {"dashboardFaultText", "readOnly", "true"},
    {"dashboardFaultText", "focusPolicy", "ClickFocus"},
    {"dashboardFaultText", "font", "Liberation Mono 11"},
    {"dashboardFaultText", "sizePolicy", "Expanding/Fixed"},
    {"dashboardFaultText", "minimumSize", "0x50"},
    {"dashboardFaultText", "maximumSize", "16777215x16777215"},
    {"dashboardPlot", "sizePolicy", "Expanding/Expanding"},
    {"dashboardPlot", "minimumSize", "0x350"},
    {"dashboardStartStopButton", "maximumSize", "221x16777215"},
    {"clearGraphsButton", "maximumSize", "221x16777215"},
    {"dashboardExportPlot", "minimumSize", "221x0"},
    {"widget_18", "minimumSize", "0x0"},
    // Dev Screen
    {"addressInput", "minimum", "0"},
    {"addressInput", "maximum", "2047"},
    {"addressInput", "value", "229"},
    {"addressInput", "keyboardTracking", "false"},
    {"FWUpdateButton", "enabled", "false"},
    {"FWVersLabel", "maximumSize", "90x40"},
    {"HWIDLabel", "maximumSize", "90x40"},
    {"batchLabel", "maximumSize", "90x40"},
    {"serialNumLabel", "maximumSize", "90x40"},
    {"FWVersDisplay", "maximum", "99999"},
    {"HWID_Display", "maximum", "255"},
    {"batchDisplay", "maximum", "255"},
    {"serialNumDisplay", "maximum", "65535"},
    {"numUnsaved", "maximum", "511"},
    {"numUnsaved", "maximumSize", "16777215x16777215"},
    {"name", "readOnly", "true"},
    {"name", "focusPolicy", "ClickFocus"},
    {"valueDisplay", "readOnly", "false"},
    {"valueDisplay", "buttonSymbols", "NoButtons"},
    {"valueDisplay", "focusPolicy", "ClickFocus"},
    {"valueDisplay", "keyboardTracking", "false"},
    {"valueDisplay", "decimals", "2"},
    {"valueDisplay", "minimum", "-99999999"},
    {"valueDisplay", "maximum", "99999999"},
    {"label", "wordWrap", "true"},
    {"hexCheckLabel", "sizePolicy", "Preferred/Maximum"},
    {"hexCheckbox", "checked", "false"},
    {"replyText", "font", "Liberation Mono 11"},
    {"replyText", "focusPolicy", "ClickFocus"},
    {"replyText", "readOnly", "false"},
};

// The read-only displays of the Dev Screen: click focus, read-only, no buttons, at most
// 120 x 40 (numUnsaved has no size limit), minimum 0.
inline const char devDisplays[] =
    "FWVersDisplay HWID_Display batchDisplay serialNumDisplay numUnsaved";

// Hidden by the form besides the rows flagged "hidden" (the tab widget hides the pages
// that are not current).
inline const char hiddenWidgets[] =
    "AccessLevel3Frame frame_21 nodeValuesContainer empty_container usingKM5Scontainer "
    "assistLevelChart rpmSliderWidget";

// Exactly these widgets start disabled.
inline const char disabledWidgets[] =
    "doubleSpinBox_27 doubleSpinBox_3 temperature_trip_threshold temperature_foldback_start "
    "temperature_foldback_end motor_temperature volts_0_deg volts_25_deg volts_50_deg "
    "volts_75_deg volts_100_deg volts_125_deg comboBox_tempSensorType FWUpdateButton";

// Exactly these text and number boxes are read-only.
inline const char readOnlyWidgets[] =
    "faultText motor_temperature doubleSpinBox_97 doubleSpinBox_100 "
    "doubleSpinBox_axle_torque_offset doubleSpinBox_13 doubleSpinBox_batpow doubleSpinBox_12 "
    "doubleSpinBox_18 doubleSpinBox_48 doubleSpinBox_75 doubleSpinBox_39 doubleSpinBox_15 "
    "doubleSpinBox_45 doubleSpinBox_17 doubleSpinBox_38 doubleSpinBox_10 doubleSpinBox_35 "
    "doubleSpinBox_dashboardAvgPedalTorque doubleSpinBox_dashboardAssistLevel "
    "doubleSpinBox_levelCommand doubleSpinBox_dashboardSpeedLimit "
    "doubleSpinBox_dashboardSpeedRef dashboardFaultText FWVersDisplay HWID_Display "
    "batchDisplay serialNumDisplay numUnsaved name";

// The six spare spin boxes of the temperature map: no "address", toolkit defaults but
// at most 60 x 25 and no step buttons.
inline const char tempNodes[] = "tempNode0 tempNode1 tempNode2 tempNode3 tempNode4 tempNode5";

// The hidden assist level grid: caption object and text, cell prefix and the texts of
// the nine level columns.
struct AssistGridRow {
    // Object name of the label at the start of the row.
    const char *caption;
    // Text of that label. It contains blanks, which is why it is a field of its own and not the
    // first word of values.
    const char *text;
    // Common start of the object names of the nine cells. It does not always follow the caption:
    // max_pwr_l belongs to the torque multiplier and max_spd_l to the motor torque, so take the
    // pairing from this table.
    const char *prefix;
    // Nine words split at blanks, one for each level from 1 to 9. A cell text must therefore
    // contain no blank, and ranges are written like 25-32. Fewer than nine words would leave the
    // last cells without an expected text.
    const char *values;
};

// Six rows of nine cells, 54 in all. Read it by column: level 4 is the fourth word of each string,
// so its cells hold 4, 50-57, 1.3, 12.6, 8.8 and 12.3. The values are compared as text, so 4 and
// 4.0 would differ. The grid belongs to the form although it is hidden, which is why its contents
// are expected like those of any visible part.
inline const AssistGridRow assistGrid[] = {
    {"label_94", "Assist Level", "level_l", "1 2 3 4 5 6 7 8 9"},
    {"label_pwm", "Display PWM (%)", "pwm_l",
     "25-32 33-41 42-49 50-57 58-65 66-74 75-82 83-90 91-100"},
    {"label_95", "Max PAS Power (W)", "max_pas_pwr_l", "0.1 0.2 1.2 1.3 2.2 2.3 3.2 3.3 4"},
    {"label_96", "Max PAS Speed (km/h)", "max_pas_spd_l",
     "12.3 12.4 12.5 12.6 21.2 28.8 29.9 30 88"},
    {"label_47", "Torque Multiplier (Nm/Nm)", "max_pwr_l", "8.8 8.8 8.8 8.8 8.8 8.8 8.8 8.8 8.8"},
    {"label_57", "Max Motor Torque (Nm)", "max_spd_l",
     "12.3 12.3 12.3 12.3 12.3 12.3 12.3 12.3 12.3"},
};

} // namespace formtables
