// Checks the two built-in parameter dictionaries, ":/VUZ.json" and ":/VUZ_v6.json", against
// the register list, the tabled fields, the enum and bit names, the flag, signedness, type
// and access-level lists and counts they are built to, and a few run-time consequences.

#include "bitvector.h"
#include "corvane.h"
#include "enumparameter.h"
#include "formula.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterlibrary.h"
#include "stdoutcapture.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Marks an entry, enum value or bit that the v6 dictionary does not have.
constexpr char Absent[] = "<absent>";

// Address, name, and the v6 name: null when it is the same, Absent when there is no entry.
struct Entry
{
    // Serves as the key of the expected map in entryNames(). Two table lines with the same address
    // would collapse into one there, and the size check against 533 or 521 would then fail.
    int address;
    const char *name;
    // Compared with Absent by pointer, not by text, so a missing entry has to be marked with the
    // constant itself. A separately written literal with the same characters need not compare
    // equal.
    const char *v6 = nullptr;
};

// The enumerators double as indexes into the 13-element lists from expectedFields() and
// actualFields() and into fieldNames. A new field has to go in at the same position in all four
// places, or an override would replace the wrong text.
enum Field { Name, Type, Units, Scale, Min, Max, Decimals, Step, Level, Writable, Saved,
             Signed, Tooltip };
// Used for failure messages in tabledFields(), where the loop index picks the name. The last one
// reads "has tooltip" because just the presence of a help text is compared, not its wording.
const char *const fieldNames[] = {"name", "type", "units", "scale", "min", "max", "decimals",
                                  "singleStep", "accessLevel", "writable", "saved", "isSigned",
                                  "has tooltip"};

// Filled by position from the rows table, so the member order here is what gives each column of
// that table its meaning. The order also follows Field, with the address in front as the lookup
// key.
struct Row
{
    int address;
    const char *name;
    // 0 is a plain entry, 1 a dependent one that refers to other registers, 2 an enum and 3 a bit
    // vector. lists() checks that name maps exist exactly for types 2 and 3.
    int type;
    // Kept as text because a scale or a limit can be a formula over other registers, such as "0.75
    // * p[0] - 1" for the max of address 71. Empty text stands for an entry that gives no limit.
    const char *units, *scale, *min, *max;
    int decimals;
    // Turned into text by QString::number before comparing, so 0.2 is checked as "0.2" and no
    // exact comparison of doubles is needed.
    double step;
    // Ranges from 0 to 3; lists() reports an entry whose level falls outside.
    int level;
    // The last flag, help, tells whether the tooltip is non-empty. A reworded help text therefore
    // passes, while a dropped one fails.
    bool writable, saved, isSigned, help;
};

// One field of a tabled entry that reads differently in the v6 dictionary (as text).
struct Override
{
    // Has to match an address in rows, because tabledFields_data() looks up overrides while
    // walking that table. Several overrides may share an address: 250 has five, one for each field
    // that changes.
    int address;
    Field field;
    // Written the way expectedFields() prints the field: "2" for a level, "false" for a flag, and
    // empty text where v6 has no units or no max, as for the max of 229.
    const char *value;
};

// Enum value or bit number with its name, and the v6 name (null: same; Absent: missing).
struct Named
{
    int address;
    // Either the stored enum value or the bit number from 0 to 15, depending on the type of the
    // entry. Enum keys need not be consecutive: at address 4 the key is the baud rate divided by
    // 100, so 1152 stands for "115200".
    int key;
    const char *name;
    // Follows the same convention as Entry::v6 and is likewise tested by pointer against Absent.
    // If every name of an address is Absent, as for 1880, namedValues_data() concludes that v6
    // lacks the whole entry.
    const char *v6 = nullptr;
};

// An expected histogram line: how many dictionary entries carry exactly this text. Spelling
// variants such as "uHenries" and "uhenries" count separately, so unifying them in the dictionary
// means changing both lines.
struct TextCount
{
    const char *text;
    int count;
};

// Every entry: address, name, v6 name (null: same; Absent: no entry).
const Entry entries[] = {
    {0, "Controller Output Current Rating"}, {1, "Controller Input Voltage Rating"},
    {2, "Switching Frequency"}, {3, "Dead Time"}, {4, "Baud Rate"}, {5, "Slave ID"},
    {6, "HW Configuration Vector"}, {7, "Current Regulator Kp"}, {8, "Current Regulator Ki"},
    {9, "Speed Regulator Kp"}, {10, "Speed Regulator Ki"},
    {11, "Throttle Control Mode", "Speed Regulator Mode"}, {12, "PLL Kp Old"}, {13, "PLL Ki Old"},
    {14, "Phase Current Gain Blue"}, {15, "Voltage Gain"}, {16, "Phase Current Gain Green"},
    {17, "Throttle Gain"}, {18, "Brake Gain"}, {19, "BMS Gain"}, {20, "DC Voltage Filter Shift"},
    {21, "Temperature Filter Shift"}, {22, "DQ Axis Filter Shift"}, {23, "Flux Filter Shift"},
    {24, "Flux High Pass Filter Shift"}, {25, "Flux Frequency Filter Shift"},
    {26, "Voltage Feedback Filter Cutoff Frequency"}, {27, "Averaged Over Current Trip Threshold"},
    {28, "Averaged Over Current Trip Sample Length"},
    {29, "Instantaneous Over Current Trip Threshold"}, {30, "Phase Current RMS Filter Shift"},
    {31, "Maximum Interrupt Execution Time"}, {32, "Command Timeout Threshold"},
    {33, "DC Voltage Trip Clear Hysterisis"}, {34, "Heatsink Over Temperature Trip Threshold"},
    {35, "Controller Foldback Starting Temperature"},
    {36, "Controller Foldback Ending Temperature"},
    {37, "Controller Temperature Feedback V at 0 C"},
    {38, "Controller Temperature Feedback V at 25 C"},
    {39, "Controller Temperature Feedback V at 50 C"},
    {40, "Controller Temperature Feedback V at 75 C"},
    {41, "Controller Temperature Feedback V at 100 C"},
    {42, "Controller Temperature Feedback V at 125 C"}, {43, "SMT Datecode"},
    {44, "SMT Serial Number"}, {45, "Antitheft Enable Time"}, {46, "Kd Anti Theft"},
    {47, "POST - Open Circuit Voltage Test Window"},
    {48, "High/Lowside Turn On Voltage Test Window"}, {49, "Average Command Timeout Threshold"},
    {50, "Remote Comm Loss Braking Current Limit"}, {51, "Current Regulator Bandwidth"},
    {52, "PLL Bandwidth"}, {53, "PLL Damping"}, {54, "PLL Kp"}, {55, "PLL Ki"},
    {56, "CAN Baud Rate"}, {57, "CAN ID"}, {58, "Communications Configuration Vector"},
    {59, "Battery Resistance"}, {60, "Phase Current New Gain Blue"},
    {61, "Phase Current New Gain Green"}, {62, "Flash Parameter Read Access Code"},
    {63, "Motor Stall Timeout"}, {64, "Baud Rate Port 2"}, {65, "Slave ID Port 2"},
    {66, "Alternate Display Protocol"}, {67, "Saved Software Revision"}, {68, "Kp Anti Theft"},
    {69, "Lm"}, {70, "Rated System Voltage (generally leave as-is)"}, {71, "Max Phase Current"},
    {72, "Kv"}, {73, "Max Power Limit"}, {74, "Ls"}, {75, "Rs"},
    {76, "Alternate Display Protocol 2", "Display Protocol 2"}, {77, "Motor Position Sensor Type"},
    {78, "Number of Pole Pairs"}, {79, "Hall Offset"}, {80, "Hall Sector[0]"},
    {81, "Hall Sector[1]"}, {82, "Hall Sector[2]"}, {83, "Hall Sector[3]"}, {84, "Hall Sector[4]"},
    {85, "Hall Sector[5]"}, {86, "Hall Sector[6]"}, {87, "Hall Sector[7]"},
    {88, "Hall Interpolation Start Frequency"}, {89, "Hall Interpolation Stop Frequency"},
    {90, "Motor Over Temperature Trip Threshold"}, {91, "Motor Foldback Starting Temperature"},
    {92, "Motor Foldback Ending Temperature"}, {93, "Temperature Voltage at 0C"},
    {94, "Temperature Voltage at 25C"}, {95, "Temperature Voltage at 50C"},
    {96, "Temperature Voltage at 75C"}, {97, "Temperature Voltage at 100C"},
    {98, "Temperature Voltage at 125C"}, {99, "Overload Continuous Current"},
    {100, "Overload Heating Current"}, {101, "Overload Heating Time"},
    {102, "Overload Cooling Current"}, {103, "Overload Cooling Time"},
    {104, "Overload Foldback Start"}, {105, "Overload Foldback End"},
    {106, "Autostart Injection Current"},
    {107, "Sensorless Open Loop Injection Current Ramp Time"}, {108, "Autostart Max RPM"},
    {109, "Autostart Spinup Time"}, {110, "Alignment Hold Time"}, {111, "Battery Upper Range"},
    {112, "Display Language and Units"}, {113, "POD LED Brightness Obsolete"},
    {114, "Single Push Assist Source"}, {115, "Single Push Assist Boost Timer"},
    {116, "Speed Mode Positive Acceleration Ramp"},
    {117, "Throttle Aggressiveness Speed Threshold"}, {118, "Speed Mode Regen Ramp"},
    {119, "Hall Transitions to Start Freewheel"}, {120, "Battery Lower Range"},
    {121, "Vehicle Maximum Power in PAS Mode Alternate"},
    {122, "Reference PAS Power", "Maximum Power in PAS Mode"},
    {123, "Vehicle Maximum Speed in PAS Mode Alternate"},
    {124, "Maximum Throttle + Pedal Speed", "Maximum Speed in PAS Mode"},
    {125, "Reserved Address 125", "Customer Parameter Version"},
    {126, "Reserved Address 126", "Bluetooth Test Parameter"}, {127, "Motor Features"},
    {128, "Hall Interpolation Transitions"}, {129, "Max Field Weakening Current"},
    {130, "Spare L0 Parameter", "Reserved"},
    {131, "Rated Motor Power (Street mode Throttle power)"},
    {132, "Pedalec Sensorless Open Loop Starting Current"},
    {133, "Pedalec Sensorless Open Loop Freq Ramp Time ms"},
    {134, "Pedalec Sensorless Closed Loop Enable Frequency"},
    {135, "High Battery State of Charge Foldback Starting Capacity"},
    {136, "High Battery State of Charge foldback End Capacity"}, {137, "Motor Temperature Source"},
    {138, "Walk Mode Signal Source"}, {139, "Alternate Power Switch Source"},
    {140, "Alternate Speed Limit Switch Source"}, {141, "Low Voltage Cutoff (Start)"},
    {142, "Low Voltage Cutoff (End)"}, {143, "Cold Battery Foldback Starting Temperature"},
    {144, "Cold Battery Foldback Ending Temperature"},
    {145, "Battery State of Charge Foldback Starting Capacity"},
    {146, "Battery State of Charge Foldback End Capacity"}, {147, "Fast Over Voltage Fault"},
    {148, "Fast Under Voltage Fault"}, {149, "Slow Over Voltage Fault"},
    {150, "Slow Under Voltage Fault"}, {151, "Throttle Deadband Threshold"},
    {152, "Throttle Fault Range"}, {153, "Reserved L1 1"}, {154, "Max Regen Phase Current"},
    {155, "Max Battery Current"}, {156, "Max Regen Battery Current"},
    {157, "Power Map Watts Setpoint 1"}, {158, "Power Map Watts Setpoint 2"},
    {159, "Power Map Watts Setpoint 3"}, {160, "Power Map Watts Setpoint 4"},
    {161, "Power Map Watts Setpoint 5"}, {162, "Power Map Watts Setpoint 6"},
    {163, "Power Map Watts Setpoint 7"}, {164, "Power Map Watts Setpoint 8"},
    {165, "Power Map Speed Setpoint 1"}, {166, "Power Map Speed Setpoint 2"},
    {167, "Power Map Speed Setpoint 3"}, {168, "Power Map Speed Setpoint 4"},
    {169, "Power Map Speed Setpoint 5"}, {170, "Power Map Speed Setpoint 6"},
    {171, "Power Map Speed Setpoint 7"}, {172, "Power Map Speed Setpoint 8"},
    {173, "Electronic Freewheeling Current"}, {174, "Features 2"}, {175, "Pedal Speed Map Offset"},
    {176, "Pedal Speed Map End"}, {177, "Engine Braking Torque"}, {178, "Torque Sensor Symmetry"},
    {179, "Torque Assist Multiplier"}, {180, "Torque Sensor Initial Torque"},
    {181, "Torque Sensor Deadband Torque"}, {182, "Pedal Torque Sensor Offset"},
    {183, "Torque Sensor Gain"}, {184, "Datalog Channel 1 Select"},
    {185, "Datalog Channel 2 Select"}, {186, "Datalog Channel 3 Select"},
    {187, "Datalog Channel 4 Select"}, {188, "Datalog Trigger Level"},
    {189, "Datalog Trigger Mask"}, {190, "Datalog Hold Off"}, {191, "Datalog Time Base"},
    {192, "Datalog Trigger Mode"}, {193, "Wheel Speed Sensor Source"},
    {194, "Max Regen Voltage (Start)"}, {195, "Max Regen Voltage (End)"},
    {196, "Low Battery State of Charge Alarm Threshold"},
    {197, "Voltage Model Battery State of Charge Gain"},
    {198, "Voltage Model Battery State of Charge Offset"},
    {199, "Axle Torque Sensor Gain Assist 1"}, {200, "Axle Torque Sensor Gain Assist 2"},
    {201, "Axle Torque Sensor Gain Assist 3"}, {202, "Rolling Start Speed Assist 1"},
    {203, "Rolling Start Speed Assist 2"}, {204, "Rolling Start Speed Assist 3"},
    {205, "Rolling Start Speed "}, {206, "Regen Brake Speed Minimum"},
    {207, "Reserved Display Parameter", "Reserved"}, {208, "Control Command Source"},
    {209, "Battery Management Interface Type"}, {210, "Assist Mode Source"},
    {211, "Pedal Sensor Type"}, {212, "Features"}, {213, "Throttle Max Voltage"},
    {214, "Throttle Start Voltage"}, {215, "Brake Max Voltage"}, {216, "Brake Start Voltage"},
    {217, "Assist Voltage High Reading"}, {218, "Assist Voltage Low Reading"},
    {219, "Assist Level Low", "Assist Level 1"}, {220, "Torque Up Ramp"},
    {221, "Torque Down Ramp"}, {222, "Pedalec Positive Motoring Torque Ramp"},
    {223, "Pedalec Negative Motoring Torque Ramp"}, {224, "Regen Torque Engage Ramp"},
    {225, "Regen Torque Release Ramp"}, {226, "Gear Ratio"}, {227, "Wheel Diameter"},
    {228, "Assist Cut Out Distance"}, {229, "Maximum Speed"},
    {230, "Reverse/Walk Speed", "Rev/Walk Speed"}, {231, "Wheel Sp. Sensor Pulses Per Rev"},
    {232, "Pedalelec Minimum Timeout"}, {233, "Pedalelec Maximum Timeout"},
    {234, "Pedal Speed Sensor Pulses Per Revolution"}, {235, "Pedal Sense Delay"},
    {236, "Vehicle Maximum Speed (Street mode)"}, {237, "Hardware Version", "MFG Flow Check"},
    {238, "Serial Number", "MFG Barcode Type"}, {239, "Model Dictionary Number - Low"},
    {240, "Model Dictionary Number - High"}, {241, "Max PAS Speed (Low)", "Assist Speed 1"},
    {242, "Torque Sensor Voltage Source"},
    {243, "Voltage Threshold for Single Speed and Temperature Source"},
    {244, "Digital Throttle Sensor Source"}, {245, "Assist Level Mid", "Assist Level 2"},
    {246, "Max PAS Speed (Mid)", "Assist Speed 2"}, {247, "Throttle Sensor Source"},
    {248, "Cutoff Brake Sensor Source"}, {249, "Regen Brake Source"},
    {250, "Assist Level High", "Assist Gain 3"}, {251, "Max PAS Speed (High)", "Assist Speed 3"},
    {252, "Vehicle Jog Speed 2"}, {253, "Assist Gain Walk"}, {254, "Speed Limit Ramp Time"},
    {255, "CAN Sync Loss Timeout"}, {256, "Software Revision Level"}, {257, "Controller Status"},
    {258, "Faults"}, {259, "Controller Temperature"}, {260, "Vehicle Speed"},
    {261, "Motor Temperature"}, {262, "Motor Current"}, {263, "Motor RPM"}, {264, "Motor Speed"},
    {265, "Battery Voltage"}, {266, "Battery Current"}, {267, "Battery State of Charge"},
    {268, "Battery Power"}, {269, "Last Fault"}, {270, "Analog Input 1 (Thrt) Voltage"},
    {271, "Analog Input 2 (Brk1) Voltage"}, {272, "Analog Input 3 (Brk2) Voltage"},
    {273, "Raw Controller Temperature Sensor Voltage"}, {274, "Light Sensor Voltage"},
    {275, "Analog Input 4 (BMS) Voltage"}, {276, "Digital Inputs"}, {277, "Warnings"},
    {278, "Rotor Angle"}, {279, "Battery Temperature"}, {280, "Battery Power Percent"},
    {281, "DSP Core Temperature"}, {282, "Phase Current Blue"}, {283, "Phase Current Yellow"},
    {284, "Phase Current Green"}, {285, "Phase Voltage Blue"}, {286, "Phase Voltage Yellow"},
    {287, "Phase Voltage Green"}, {288, "Bootloader Software Revision"},
    {289, "Light Supply Voltage"}, {290, "Ic RMS"}, {291, "Raw Battery Voltage"},
    {292, "Phase Voltage Per Unit Blue"}, {293, "Phase Voltage Per Unit Yellow"},
    {294, "Phase Voltage Per Unit Green"}, {295, "Digital Outputs"}, {296, "Ia_pu"},
    {297, "Ic_pu"}, {298, "Overload Accumulator"}, {299, "Faults 2"},
    {300, "POST - Blue High Voltage"}, {301, "POST - Blue Low Voltage"},
    {302, "POST - Yellow High Voltage"}, {303, "POST - Yellow Low Voltage"},
    {304, "POST - Green High Voltage"}, {305, "POST - Green Low Voltage"},
    {306, "POST - Blue Open Circuit Voltage"}, {307, "POST - Yellow Open Circuit Voltage"},
    {308, "POST - Green Open Circuit Voltage"}, {309, "Phase Regen Current Power Limit"},
    {310, "High Voltage Foldback Gain"}, {311, "Wheel RPM (Speed Sensor Based)"},
    {312, "Wheel RPM (Motor Based)"}, {313, "Measured Wheel RPM"},
    {314, "Local Power Limit Command"}, {315, "Phase Current Sensor Offset Blue"},
    {316, "Phase Current Sensor Offset Green"}, {317, "Low Voltage Foldback Gain"},
    {318, "Phase Motoring Current Power Limit"}, {319, "I^2t Foldback Gain"},
    {320, "Motor Temperature Foldback Gain"}, {321, "Inverter Temperature Foldback Gain"},
    {322, "Speed Foldback Gain"}, {323, "Motoring Phase Current Limit Gain"},
    {324, "State of Charge Foldback Gain"}, {325, "Throttle Setpoint"}, {326, "Brake Setpoint"},
    {327, "Ebike Flags"}, {328, "Instantaneous Pedal Speed"}, {329, "Assist Speed Limit Gain"},
    {330, "Sensorless State"}, {331, "Average Pedal Speed"}, {332, "Average Pedal Torque"},
    {333, "Regen Phase Current Limit Gain"}, {334, "Motor Input Power"},
    {335, "Torque Command Gain"}, {336, "Torque Reference Gain"},
    {337, "Speed (Ref/Limit) Command"}, {338, "Pedal Speed Gain"}, {339, "Assist Level"},
    {340, "MODBUS 1 CRC Error Count"}, {341, "MODBUS 1 HW Errors"},
    {342, "MODBUS 2 CRC Error Count"}, {343, "MODBUS 2 HW Errors"}, {344, "Reserved L4 4"},
    {345, "VD"}, {346, "VQ"}, {347, "D Feedback Avg"}, {348, "Q Feedback Avg"},
    {349, "Axle Torque Sensor Offset"}, {350, "Current ISR Execution Time"},
    {351, "Peak ISR Execution Time"}, {352, "Peak 1ms Loop Time"}, {353, "Average 1ms Time"},
    {354, "1ms Execution Time"}, {355, "Execution Time 4"}, {356, "Execution Time 5"},
    {357, "Execution Time 6"}, {358, "Execution Time 7"}, {359, "Execution Time 8"},
    {360, "Execution Time 9"}, {361, "Execution Time 10"}, {362, "Execution Time 11"},
    {363, "Custom Code CRC High"}, {364, "Custom Code CRC Low"},
    {365, "Custom Code Execution Time"}, {366, "V Integral"}, {367, "V Output"}, {368, "V Error"},
    {369, "V Proportional"}, {370, "D Integral"}, {371, "Q Integral"}, {372, "D Output"},
    {373, "Q Output"}, {374, "D Error"}, {375, "Q Error"}, {376, "D Proportional"},
    {377, "Q Proportional"}, {378, "Q Limit From D"}, {379, "Battery I^2t Foldback Gain"},
    {380, "D Feedback"}, {381, "Q Feedback"}, {382, "D Reference"}, {383, "Q Reference"},
    {384, "Maximum Measurable Current"}, {385, "Maximum Measurable Voltage"},
    {386, "Positive Battery Limit"}, {387, "Negative Battery Limit"},
    {388, "Stator Current Alpha"}, {389, "Stator Current Beta"}, {390, "Flux Alpha"},
    {391, "Flux Beta"}, {392, "Flux Frequency"}, {393, "Flux Magnitude"}, {394, "Flux Angle"},
    {395, "Open Loop Angle"}, {396, "Calculated Battery Current Motoring Limit"},
    {397, "Calculated Battery Current Braking Limit"}, {398, "Motor Temperature Sensor Voltage"},
    {399, "PU Lm"}, {400, "Debug1"}, {401, "Debug2"}, {402, "Debug3"}, {403, "POD Switch Value"},
    {404, "LIN odometer"}, {405, "LIN Trip"}, {406, "LIN Average Trip Velocity"},
    {407, "Wheel Pulse Counter"}, {408, "Trip Meter"}, {409, "Pedalec Timeout Delay"},
    {410, "PLL Angle"}, {411, "PLL Error"}, {412, "PLL PI Frequency"}, {413, "PLL Proportional"},
    {414, "PLL Integral"}, {415, "Rotor Frequency"}, {416, "PLL Reference Angle"},
    {417, "Hall Angle"}, {418, "Last Fault 2"}, {419, "Hall Frequency"}, {420, "Q Limit"},
    {421, "D Limit"}, {422, "ID Ref Trim"}, {423, "ID Ref fdfwd"}, {424, "Autotune Lm"},
    {425, "Autotune Rs"}, {426, "Autotune Ls"}, {427, "Pu Rs"}, {428, "Pu Ls"},
    {429, "Rated Electrical Frequency"}, {430, "Spare Var 7"}, {431, "Spare Var 8"},
    {432, "Spare Var 9"}, {433, "Ia RMS"}, {434, "Ic RMS"}, {435, "Iq Trim q12"},
    {436, "Modulation Index"}, {437, "PWM CMD A PWM"}, {438, "PWM CMD B PWM"},
    {439, "PWM CMD C PWM"}, {440, "Autotune Hall Sector [0]"}, {441, "Autotune Hall Sector [1]"},
    {442, "Autotune Hall Sector [2]"}, {443, "Autotune Hall Sector [3]"},
    {444, "Autotune Hall Sector [4]"}, {445, "Autotune Hall Sector [5]"},
    {446, "Autotune Hall Sector [6]"}, {447, "Autotune Hall Sector [7]"},
    {448, "Parameter CRC32 High Word"}, {449, "Parameter CRC32 Low Word"},
    {450, "User Access Level"}, {451, "Bootloader CRC32 High Word"},
    {452, "Bootloader CRC32 Low Word"}, {453, "Application CRC32 High Word"},
    {454, "Application CRC32 Low Word"}, {455, "Silicon Revision"}, {456, "Execution Time 15"},
    {457, "Check Execution Time 16"}, {458, "Peak Background Period"},
    {459, "Avg Background Period"}, {460, "Autotune Hall Offset"},
    {461, "Depricated Autotune Kv Always 1"}, {462, "Autotune Rated Kv"},
    {463, "Axle Torque Sensor Assist Gain"}, {464, "Rolling Start Speed"},
    {465, "OTP Serial Number 0"}, {466, "OTP Serial Number 1"}, {467, "OTP Serial Number 2"},
    {468, "OTP Serial Number 3"}, {469, "OTP Serial Number 4"}, {470, "OTP Serial Number 5"},
    {471, "OTP Serial Number 6"}, {472, "OTP Serial Number 7"}, {473, "Speed Command"},
    {474, "Maximum Motoring Current"}, {475, "Maximum Braking Current"}, {476, "State Command"},
    {477, "Torque Command"}, {478, "Running Light PWM (Daylight)"},
    {479, "Brake Light PWM (Daylight)"}, {480, "Test Mode"}, {481, "Motor Discovery Mode"},
    {482, "Open Loop Modulation"}, {483, "Open Loop Current"}, {484, "Open Loop Frequemcy"},
    {485, "Open Loop Angle"}, {486, "Debug Cmd1"}, {487, "Torque Sensor Setpoint"},
    {488, "Ebike Flags 2"}, {489, "LIN Network Command"}, {490, "Remote Speed Command"},
    {491, "Remote Maximum Motoring Current"}, {492, "Remote Maximum Braking Current"},
    {493, "Remote State Command"}, {494, "Remote Torque Command"},
    {495, "Remote Throttle Voltage"}, {496, "Remote Digital Commands"},
    {497, "Remote Analog Brake Voltage"}, {498, "Parameter Read Access Code"},
    {499, "Bidirectional Torque Command"}, {500, "Display Speed Limit Command"},
    {501, "Display Assist Level Command"}, {502, "Display Walk Command"},
    {503, "Remote Battery SOC"}, {504, "Remote Battery Temperature"},
    {505, "Remote Light Sensor Voltage"}, {506, "Remote Assist Mode"}, {507, "Arm Datalogger"},
    {508, "Fault Clear"}, {509, "Parameter Access Code"}, {510, "Load Firmware to Flash"},
    {511, "Write Parameters to Flash"}, {1683, "Motor Discovery Speed", Absent},
    {1880, "Level 1 Features", Absent}, {1881, "Hardware Version"}, {1919, "Features 3"},
    {1928, "Dual Speed Sensor Primary Pulse Source"}, {1936, "Reverse Enable Source", Absent},
    {1952, "Analog Brake Deadband Range", Absent}, {1953, "Analog Brake Fault Range", Absent},
    {1974, "Features 4", Absent}, {1987, "Bidirectional Throttle Midpoint", Absent},
    {1988, "Bidirectional Throttle Deadband", Absent}, {2016, "Hardware Version Backup"},
    {2017, "Serial Number"}, {2018, "Digest", "Signature"}, {2019, "Ostrel Param 4", Absent},
    {2020, "Ostrel Param 5", Absent}, {2021, "Ostrel Param 6", Absent},
    {2022, "Ostrel Param 7", Absent}, {2023, "Hardware Version Backup 2"},
    {2024, "Serial Number Backup"}, {2025, "Digest Backup", "Signature Backup"},
};

// Fields as loaded: address, name, type, units, scale, min, max, decimals, step,
// access level, writable, saved, signed, has a help text.
const Row rows[] = {
    {0, "Controller Output Current Rating", 0, "A", "1", "", "", 0, 1, 3, true, true, false,
     false},
    {4, "Baud Rate", 2, "kbps", "1", "", "", 0, 1, 0, true, true, false, false},
    {15, "Voltage Gain", 0, "V/V", "256", "", "", 2, 1, 3, true, true, false, false},
    {19, "BMS Gain", 0, "V/V", "1024", "", "", 2, 1, 3, true, true, false, false},
    {51, "Current Regulator Bandwidth", 0, "rads", "1", "", "", 0, 50, 0, true, true, false, true},
    {70, "Rated System Voltage (generally leave as-is)", 0, "V", "1", "28", "84", 0, 0.2, 0, true,
     true, false, true},
    {71, "Max Phase Current", 0, "A", "1", "30", "0.75 * p[0] - 1", 0, 1, 0, true, true, false,
     true},
    {72, "Kv", 1, "RPM/V", "p[70]", "", "", 2, 1, 0, true, true, false, true},
    {73, "Max Power Limit", 0, "W", "1", "", "", 0, 50, 0, true, true, false, true},
    {74, "Ls", 0, "uH", "1", "0", "", 1, 1, 0, true, true, false, true},
    {75, "Rs", 0, "mOhms", "1", "0", "", 1, 1, 0, true, true, false, true},
    {78, "Number of Pole Pairs", 0, "", "1", "", "", 0, 1, 0, true, true, false, true},
    {93, "Temperature Voltage at 0C", 0, "V", "40.96 * 100 / p[19]", "", "", 3, 0.01, 0, true,
     true, false, true},
    {94, "Temperature Voltage at 25C", 0, "V", "40.96 * 100 / p[19]", "", "", 3, 0.01, 0, true,
     true, false, true},
    {95, "Temperature Voltage at 50C", 0, "V", "40.96 * 100 / p[19]", "", "", 3, 0.01, 0, true,
     true, false, true},
    {96, "Temperature Voltage at 75C", 0, "V", "40.96 * 100 / p[19]", "", "", 3, 0.01, 0, true,
     true, false, true},
    {97, "Temperature Voltage at 100C", 0, "V", "40.96 * 100 / p[19]", "", "", 3, 0.01, 0, true,
     true, false, true},
    {98, "Temperature Voltage at 125C", 0, "V", "40.96 * 100 / p[19]", "", "", 3, 0.01, 0, true,
     true, false, true},
    {99, "Overload Continuous Current", 1, "A", "40.96 * 100 / p[71]", "", "", 2, 1, 0, true, true,
     false, false},
    {100, "Overload Heating Current", 1, "A", "40.96 * 100 / p[71]", "", "", 2, 1, 0, true, true,
     false, false},
    {101, "Overload Heating Time", 0, "seconds", "1", "", "", 0, 1, 0, true, true, false, false},
    {102, "Overload Cooling Current", 1, "A", "40.96 * 100 / p[71]", "", "", 2, 1, 0, true, true,
     false, false},
    {103, "Overload Cooling Time", 0, "seconds", "1", "", "", 0, 1, 0, true, true, false, false},
    {104, "Overload Foldback Start", 0, "%", "40.96", "", "", 2, 1, 0, true, true, false, false},
    {105, "Overload Foldback End", 0, "%", "40.96", "", "", 2, 1, 0, true, true, false, false},
    {108, "Autostart Max RPM", 1, "RPM", "p[78] / 60", "", "", 0, 1, 0, true, true, false, true},
    {109, "Autostart Spinup Time", 0, "ms", "1", "", "", 0, 10, 0, true, true, false, true},
    {110, "Alignment Hold Time", 0, "ms", "1", "", "", 0, 10, 0, true, true, false, true},
    {122, "Reference PAS Power", 0, "W", "1", "", "", 0, 50, 0, true, true, false, true},
    {124, "Maximum Throttle + Pedal Speed", 0, "km/h", "256", "", "", 1, 1, 0, true, true, false,
     true},
    {125, "Reserved Address 125", 0, "ms", "1", "", "", 0, 1, 0, true, true, false, false},
    {141, "Low Voltage Cutoff (Start)", 1, "V", "40.96 * 100 / p[70]", "", "", 1, 0.2, 0, true,
     true, false, true},
    {142, "Low Voltage Cutoff (End)", 1, "V", "40.96 * 100 / p[70]", "19", "", 1, 0.2, 0, true,
     true, false, true},
    {147, "Fast Over Voltage Fault", 1, "V", "40.96 * 100 / p[70]", "19", "p[15] > 30 * 30 + 60",
     2, 0.2, 0, true, true, false, true},
    {148, "Fast Under Voltage Fault", 1, "V", "40.96 * 100 / p[70]", "12", "p[15] > 30 * 30 + 60",
     2, 0.2, 0, true, true, false, true},
    {149, "Slow Over Voltage Fault", 1, "V", "40.96 * 100 / p[70]", "19", "p[15] > 30 * 30 + 60",
     2, 0.2, 0, true, true, false, true},
    {150, "Slow Under Voltage Fault", 1, "V", "40.96 * 100 / p[70]", "12", "p[15] > 30 * 30 + 60",
     2, 0.2, 0, true, true, false, true},
    {151, "Throttle Deadband Threshold", 0, "V", "4096", "", "", 2, 0.05, 0, true, true, false,
     true},
    {152, "Throttle Fault Range", 0, "V", "4096", "", "3", 2, 0.1, 0, true, true, false, true},
    {175, "Pedal Speed Map Offset", 0, "%", "40.96", "", "", 0, 1, 0, true, true, false, true},
    {176, "Pedal Speed Map End", 0, "RPM", "64", "", "", 0, 1, 0, true, true, false, true},
    {194, "Max Regen Voltage (Start)", 1, "V", "(40.96 * 100 / p[70])", "19",
     "p[15] > 30 * 30 + 60", 1, 0.2, 0, true, true, false, true},
    {195, "Max Regen Voltage (End)", 1, "V", "40.96 * 100 / p[70]", "19", "p[15] > 30 * 30 + 60",
     1, 0.2, 0, true, true, false, true},
    {208, "Control Command Source", 2, "", "1", "", "", 0, 1, 0, true, true, false, false},
    {210, "Assist Mode Source", 2, "", "1", "", "", 0, 1, 0, true, true, false, false},
    {212, "Features", 3, "", "1", "", "", 0, 1, 0, true, true, false, false},
    {213, "Throttle Max Voltage", 0, "V", "4096", "", "", 2, 0.05, 0, true, true, false, true},
    {214, "Throttle Start Voltage", 0, "V", "4096", "", "", 2, 0.05, 0, true, true, false, true},
    {215, "Brake Max Voltage", 0, "V", "4096", "", "", 2, 0.05, 0, true, true, false, true},
    {216, "Brake Start Voltage", 0, "V", "4096", "", "", 2, 0.05, 0, true, true, false, true},
    {219, "Assist Level Low", 0, "", "40.96 * 100", "", "", 2, 0.1, 0, true, true, false, true},
    {229, "Maximum Speed", 0, "km/h", "256", "", "128", 1, 1, 0, true, true, false, true},
    {237, "Hardware Version", 0, "", "1", "", "", 0, 1, 3, true, true, false, false},
    {238, "Serial Number", 0, "", "1", "", "", 0, 1, 0, true, true, false, false},
    {249, "Regen Brake Source", 2, "", "1", "", "", 0, 1, 0, true, true, false, false},
    {250, "Assist Level High", 0, "", "40.96 * 100", "", "", 2, 0.1, 0, true, true, false, true},
    {256, "Software Revision Level", 0, "", "1000", "", "", 3, 1, 0, false, true, false, false},
    {257, "Controller Status", 0, "Bit vector", "1", "", "", 0, 1, 0, false, false, false, false},
    {258, "Faults", 3, "", "1", "", "", 0, 1, 0, false, false, false, false},
    {259, "Controller Temperature", 0, "deg C", "1", "", "", 0, 1, 0, false, false, true, false},
    {260, "Vehicle Speed", 0, "km/h", "256", "", "", 2, 1, 0, false, false, true, false},
    {261, "Motor Temperature", 0, "deg C", "1", "", "", 0, 1, 0, false, false, true, true},
    {263, "Motor RPM", 0, "RPM", "1", "", "", 0, 1, 0, false, false, true, false},
    {265, "Battery Voltage", 0, "V", "32", "", "", 2, 1, 0, false, false, false, false},
    {266, "Battery Current", 0, "A", "32", "", "", 2, 1, 0, false, false, true, false},
    {267, "Battery State of Charge", 0, "%", "1", "", "", 0, 1, 0, false, false, false, false},
    {268, "Battery Power", 0, "W", "1", "", "", 0, 1, 0, false, false, true, false},
    {269, "Last Fault", 3, "", "1", "", "", 0, 1, 0, false, true, false, false},
    {270, "Analog Input 1 (Thrt) Voltage", 0, "V", "4096", "", "", 2, 1, 0, false, false, false,
     false},
    {271, "Analog Input 2 (Brk1) Voltage", 0, "V", "4096", "", "", 2, 1, 0, false, false, false,
     false},
    {272, "Analog Input 3 (Brk2) Voltage", 0, "V", "4096", "", "", 2, 1, 0, false, false, false,
     false},
    {276, "Digital Inputs", 3, "", "1", "", "", 0, 1, 0, false, false, false, false},
    {299, "Faults 2", 3, "", "1", "", "", 0, 1, 0, false, false, false, false},
    {325, "Throttle Setpoint", 0, "%", "40.96", "", "", 2, 1, 0, false, false, false, false},
    {327, "Ebike Flags", 3, "", "1", "", "", 0, 1, 0, false, false, false, false},
    {331, "Average Pedal Speed", 0, "RPM", "64", "", "", 2, 1, 0, false, false, true, false},
    {332, "Average Pedal Torque", 0, "Nm", "64", "", "", 2, 1, 0, false, false, false, false},
    {337, "Speed (Ref/Limit) Command", 0, "per unit", "4096", "", "", 2, 1, 0, false, false, false,
     false},
    {339, "Assist Level", 0, "per unit", "4096", "", "", 2, 1, 0, false, false, false, false},
    {374, "D Error", 0, "per unit", "4096", "", "", 2, 1, 0, false, false, false, false},
    {375, "Q Error", 0, "per unit", "4096", "", "", 2, 1, 0, false, false, false, false},
    {477, "Torque Command", 0, "% rated motor current", "40.96", "", "", 2, 1, 0, true, true,
     false, false},
    {499, "Bidirectional Torque Command", 0, "", "10000", "", "", 2, 1, 0, true, true, false,
     false},
    {500, "Display Speed Limit Command", 0, "per unit", "4096", "", "", 2, 1, 0, true, true, false,
     false},
    {501, "Display Assist Level Command", 0, "per unit", "4096", "", "", 2, 1, 0, true, true,
     false, false},
    {508, "Fault Clear", 0, "", "1", "", "", 0, 1, 0, true, false, false, false},
    {509, "Parameter Access Code", 0, "", "1", "", "", 0, 1, 0, true, false, false, false},
    {510, "Load Firmware to Flash", 0, "", "1", "", "", 0, 1, 0, true, false, false, false},
    {511, "Write Parameters to Flash", 0, "", "1", "", "", 0, 1, 0, true, false, false, false},
    {1683, "Motor Discovery Speed", 0, "", "4096", "", "", 2, 1, 0, true, true, false, true},
    {1880, "Level 1 Features", 3, "", "1", "", "", 0, 1, 1, true, true, false, false},
    {1881, "Hardware Version", 0, "", "1", "", "", 0, 1, 1, false, true, false, false},
    {1919, "Features 3", 3, "", "1", "", "", 0, 1, 0, true, true, false, false},
    {2025, "Digest Backup", 0, "", "1", "", "", 0, 1, 0, false, true, false, false},
};

// Where the v6 dictionary differs from the tabled fields.
const Override v6Overrides[] = {
    {0, Level, "2"},
    {15, Level, "2"},
    {19, Level, "2"},
    {122, Name, "Maximum Power in PAS Mode"},
    {124, Name, "Maximum Speed in PAS Mode"},
    {125, Name, "Customer Parameter Version"},
    {125, Units, ""},
    {219, Name, "Assist Level 1"},
    {229, Max, ""},
    {237, Name, "MFG Flow Check"},
    {237, Level, "2"},
    {238, Name, "MFG Barcode Type"},
    {238, Level, "2"},
    {250, Name, "Assist Gain 3"},
    {250, Units, "per unit"},
    {250, Scale, "4096"},
    {250, Step, "1"},
    {250, Tooltip, "false"},
    {268, Signed, "false"},
    {2025, Name, "Signature Backup"},
};

// Enum values and bit names: address, key, name, name in the v6 dictionary.
const Named nameTable[] = {
    {4, 12, "1200"},
    {4, 96, "9600"},
    {4, 192, "19200"},
    {4, 384, "38400"},
    {4, 576, "57600"},
    {4, 1152, "115200"},
    {208, 0, "Serial (ie. commands over network)"},
    {208, 1, "Throttle"},
    {208, 2, "Pedal Sensor"},
    {208, 3, "BB Torque Sensor"},
    {208, 4, "Throttle OR Pedal Sensor"},
    {208, 5, "TMM4 Torque Sensor"},
    {210, 0, "None"},
    {210, 1, "Analogue (LED assist pod)"},
    {210, 2, "Display"},
    {210, 3, "VXA 485 Display"},
    {210, 4, "Obsolete"},
    {210, 5, "Network Gains"},
    {210, 6, "Reserved"},
    {210, 7, "VXA LIN Pod"},
    {210, 8, "Single Push Assist Mode"},
    {210, 9, "Reserved", Absent},
    {210, 10, "Reserved", Absent},
    {210, 11, "Reserved", Absent},
    {210, 12, "Reserved", Absent},
    {210, 13, "Reserved", Absent},
    {210, 14, "Reserved", Absent},
    {210, 15, "Reserved", Absent},
    {210, 16, "Reserved", Absent},
    {210, 17, "Reserved", Absent},
    {210, 18, "Reserved", Absent},
    {210, 19, "Reserved", Absent},
    {212, 0, "Reserved"},
    {212, 1, "Enable Reverse on PAS 2", "Reverse Enable on Cruise"},
    {212, 2, "Anti theft inhibit on PAS"},
    {212, 3, "Low SOC Alarm - not used"},
    {212, 4, "Analogue Braking Enable"},
    {212, 5, "Motor Temperature Sensing Enable"},
    {212, 6, "Enable Virtual Freewheeling"},
    {212, 7, "Reverse Interlock Disabled"},
    {212, 8, "Alternate Speed Limit Enable"},
    {212, 9, "Rolling Start Enable"},
    {212, 10, "Alternate Power Limit Enable"},
    {212, 11, "Walk Mode Enable"},
    {212, 12, "Boost Mode Enable"},
    {212, 13, "Engine Braking Enable"},
    {212, 14, "Ext Fault LED on HDQ"},
    {212, 15, "Disable KM5 Speed Limits"},
    {249, 0, "Analog Input 3 (Brk2)"},
    {249, 1, "Analog Input 2 (Brk1)"},
    {249, 2, "Network"},
    {249, 3, "VXA"},
    {249, 4, "Bidirectional Throttle", Absent},
    {258, 0, "Controller over voltage (flash code 1,1)", "Controller over voltage"},
    {258, 1, "Filtered phase over current (flash code 1,2)", "Filtered phase over current"},
    {258, 2, "Bad current sensor calibration (flash code 1,3)", "Bad current sensor calibration"},
    {258, 3, "Current sensor over current (flash code 1,4)", "Current sensor over current"},
    {258, 4, "Controller over temperature (flash code 1,5)", "Controller over temperature"},
    {258, 5, "Motor Hall sensor fault (flash code 1,6)", "Motor Hall sensor fault"},
    {258, 6, "Controller under voltage (flash code 1,7)", "Controller under voltage"},
    {258, 7, "POST static gating test (flash code 1,8)", "POST static gating test"},
    {258, 8, "Network communication timeout (flash code 2,1)", "Network communication timeout"},
    {258, 9, "Instantaneous phase over current (flash code 2,2)",
     "Instantaneous phase over current"},
    {258, 10, "Motor over temperature (flash code 2,3)", "Motor over temperature"},
    {258, 11, "Throttle voltage outside range (flash code 2,4)", "Throttle voltage outside range"},
    {258, 12, "Instantaneous controller over voltage (flash code 2,5)",
     "Instantaneous controller over voltage"},
    {258, 13, "Internal error (flash code 2,6)", "Internal error"},
    {258, 14, "POST dynamic gating test (flash code 2,7)", "POST dynamic gating test"},
    {258, 15, "Instantaneous controller under voltage (flash code 2,8)",
     "Instantaneous controller under voltage"},
    {269, 0, "Controller over voltage"},
    {269, 1, "Filtered phase over current"},
    {269, 2, "Bad current sensor calibration"},
    {269, 3, "Current sensor over current"},
    {269, 4, "Controller over temperature"},
    {269, 5, "Motor Hall sensor fault"},
    {269, 6, "Controller under voltage"},
    {269, 7, "POST static gating test"},
    {269, 8, "Network communication timeout"},
    {269, 9, "Instantaneous phase over current"},
    {269, 10, "Motor over temperature"},
    {269, 11, "Throttle voltage outside range"},
    {269, 12, "Instantaneous controller over voltage"},
    {269, 13, "Internal error"},
    {269, 14, "POST dynamic gating test"},
    {269, 15, "Instantaneous controller under voltage"},
    {276, 0, "Green Hall"},
    {276, 1, "Yellow Hall"},
    {276, 2, "Blue Hall"},
    {276, 3, "PAS 1"},
    {276, 4, "Fwd/Rev or PAS 2"},
    {276, 5, "Analog Input 2 (Brk1)"},
    {276, 6, "Wheel Speed Sensor"},
    {276, 7, "HWOC Pin"},
    {276, 8, "HWOC Latch"},
    {276, 9, "Remote Brake"},
    {276, 10, "Remote Pwr Rating SW"},
    {276, 11, "Remote Regen 1"},
    {276, 12, "Remote Regen 2"},
    {276, 13, "Remote Spd Rating SW"},
    {299, 0, "Parameter CRC (flash code 3,1)", "Parameter CRC"},
    {299, 1, "Current Scaling (flash code 3,2)", "Current Scaling"},
    {299, 2, "Voltage Scaling (flash code 3,3)", "Voltage Scaling"},
    {299, 3, "Headlight Undervoltage (flash code 3,4)", "Headlight Undervoltage"},
    {299, 4, "Torque Sensor (flash code 3,5)", "Torque Sensor"},
    {299, 5, "CAN bus (flash code 3,6)", "CAN bus"},
    {299, 6, "Hall Stall (flash code 3,7)", "Hall Stall"},
    {299, 7, "Bootloader (flash code 3,8)", "Bootloader"},
    {299, 8, "Parameter2CRC (flash code 4,1)", "Parameter2CRC"},
    {299, 9, "Hall vs Sensorless position (flash code 4,2)", Absent},
    {299, 10, "Dyname Torque Sensor Voltage Outside Range (flash code 4,3)", Absent},
    {299, 11, "Dyname Torque Sensor Static Voltage Fault (flash code 4,4)", Absent},
    {299, 12, "Remote CAN fault (flash code 4,5)", Absent},
    {299, 13, "Accelerometer Side Tilt fault (flash code 4,6)", Absent},
    {299, 14, "Open Phase Fault (flash code 4,7)", Absent},
    {299, 15, "Analog brake voltage out of range (flash code 4,8)", Absent},
    {327, 0, "Brake"},
    {327, 1, "Cut out"},
    {327, 2, "Run Req"},
    {327, 3, "Pedal"},
    {327, 4, "Regen"},
    {327, 5, "Walk"},
    {327, 6, "Walk Start"},
    {327, 7, "Throttle"},
    {327, 8, "Reverse"},
    {327, 9, "Interlock Off"},
    {327, 10, "Pedal Ramps"},
    {327, 11, "Gate Req"},
    {327, 12, "Gate Enabled"},
    {327, 13, "Boost Mode"},
    {327, 14, "AntiTheft"},
    {327, 15, "Free Wheel"},
    {1880, 0, "Disable Field Weakening Safety Limit", Absent},
    {1880, 1, "Sensorless Speed in Hall Operation", Absent},
    {1880, 2, "Open Phase Fault Detection", Absent},
    {1880, 3, "Dynamic Flash", Absent},
    {1880, 4, "Charge Bootstrap Cap", Absent},
    {1880, 5, "Spare", Absent},
    {1880, 6, "Spare", Absent},
    {1880, 7, "Spare", Absent},
    {1880, 8, "Spare", Absent},
    {1880, 9, "Spare", Absent},
    {1880, 10, "Spare", Absent},
    {1880, 11, "Spare", Absent},
    {1880, 12, "Spare", Absent},
    {1880, 13, "Spare", Absent},
    {1880, 14, "Spare", Absent},
    {1880, 15, "Spare", Absent},
    {1919, 0, "Throttle bypass assist level including 0 assist"},
    {1919, 1, "Enable Dynamic Pedalec gain"},
    {1919, 2, "Dyname variable pedalec gain"},
    {1919, 3, "Enable Pullup on PFS"},
    {1919, 4, "Enable Pullup on Cruise"},
    {1919, 5, "Throttle bypass if assist level above 0"},
    {1919, 6, "Enable Remote Foldbacks"},
    {1919, 7, "Ignore Low Throttle Outside Range Fault",
     "Ignore low throttle outside range fault"},
    {1919, 8, "Dynamic negative speed motoring ramp"},
    {1919, 9, "Reserved"},
    {1919, 10, "Cutoff disable throttle"},
    {1919, 11, "Redundant throttle"},
    {1919, 12, "Reserved"},
    {1919, 13, "Reserved"},
    {1919, 14, "Reserved"},
    {1919, 15, "Automatically Clear Phase Over Current Faults", "Reserved"},
};

// Units texts as loaded from the main dictionary, with their number of entries.
const TextCount vuzUnits[] = {
    {"", 166}, {"per unit", 68}, {"V", 52}, {"A", 23}, {"ms", 19}, {"us", 17}, {"km/h", 16},
    {"%", 13}, {"Hz", 13}, {"deg C", 12}, {"V (norm)", 11}, {"% rated power", 9}, {"RPM", 9},
    {"% rated rpm", 8}, {"W", 6}, {"bits", 6}, {"counts", 6}, {"% SOC", 4}, {"A/V", 4}, {"V/V", 4},
    {"deg", 4}, {"% of rated RPM", 3}, {"% rated motor current", 3}, {"Nm", 3}, {"km", 3},
    {"pu V", 3}, {"seconds", 3}, {"% of full scale", 2}, {"% of rated motor current", 2},
    {"Arms", 2}, {"Node #", 2}, {"Pulses/rev", 2}, {"RPM/V", 2}, {"enum", 2}, {"kbps", 2},
    {"mohms", 2}, {"rads", 2}, {"rpm/s in pu", 2}, {"uHenries", 2}, {"% full braking torque", 1},
    {"Baud", 1}, {"Bit vector", 1}, {"C", 1}, {"N:1", 1}, {"Nm/V", 1}, {"Pedal sensor pulses", 1},
    {"X", 1}, {"inch", 1}, {"mOhms", 1}, {"meters", 1}, {"ns", 1}, {"per unit V", 1}, {"pu A", 1},
    {"pu milliohms", 1}, {"pu uhenries", 1}, {"pu/pu", 1}, {"pu/rev", 1}, {"samples", 1},
    {"uH", 1}, {"uhenries", 1},
};

// Scale texts as loaded from the main dictionary, with their number of entries.
const TextCount vuzScales[] = {
    {"1", 236}, {"4096", 120}, {"40.96", 34}, {"256", 27}, {"32", 18}, {"60", 11},
    {"40.96 * 100 / p[70]", 8}, {"64", 8}, {"16", 7}, {"40.96 * 100 / p[19]", 7}, {"15", 6},
    {"1024", 5}, {"40.96 * 100 / p[71]", 5}, {"65536", 5}, {"8", 5}, {"91.0222", 4}, {"1000", 3},
    {"40.96 * 100", 3}, {"40.96 * 100 / p[124]", 3}, {"2.56", 2},
    {"40.96 * 100 * p[70] / p[73]", 2}, {"4096 / p[71]", 2}, {"p[70]", 2},
    {"(40.96 * 100 / p[70])", 1}, {"0.03125", 1}, {"100", 1}, {"10000", 1},
    {"1024 * 15 * p[71] / 16 / p[72] / 6.283", 1}, {"182.044", 1}, {"2048", 1}, {"25.4", 1},
    {"91.02222222", 1}, {"p[78] / 60", 1},
};

// Gives the same spelling that the flag values in v6Overrides use, so overridden and computed
// texts can be compared directly.
QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Flattens a row into texts in Field order. With every field a string, v6Overrides can replace any
// of them by index and tabledFields() can compare them all in one loop.
QStringList expectedFields(const Row &r)
{
    return {r.name, QString::number(r.type), r.units, r.scale, r.min, r.max,
            QString::number(r.decimals), QString::number(r.step), QString::number(r.level),
            flag(r.writable), flag(r.saved), flag(r.isSigned), flag(r.help)};
}

// The counterpart of expectedFields() for a loaded definition: same order, same number formatting,
// same flag spelling. A difference in formatting between the two would show up as a false
// mismatch. The pointer must not be null, which tabledFields() checks beforehand.
QStringList actualFields(const ParameterDefinition *d)
{
    // The numeric step goes through the same default QString::number formatting as the expected
    // one, which keeps six significant digits. The tooltip is reduced to whether it has any text.
    return {d->getName(), QString::number(d->getType()), d->getUnits(), d->getScale(),
            d->getMin(), d->getMax(), QString::number(d->getDecimals()),
            QString::number(d->getSingleStep()), QString::number(d->getAccessLevel()),
            flag(d->isWritable()), flag(d->isSaved()), flag(d->isSigned()),
            flag(!d->getTooltip().isEmpty())};
}

// "0-3 14 20-22" -> {0, 1, 2, 3, 14, 20, 21, 22}
QSet<int> addresses(const QString &ranges)
{
    // A set, so overlapping ranges or repeated numbers in a list do no harm, and the order in
    // which a list is written has no effect on the comparison.
    QSet<int> result;
    // Empty parts are skipped so that a doubled or leading blank in a list, for instance from
    // joining two pieces, does not turn into address 0.
    for (const QString &range : ranges.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A single number such as "14" splits into one element, which is then both first and last,
        // so the loop below runs once for it.
        const QStringList ends = range.split(QLatin1Char('-'));
        // Both ends are included: "20-22" yields 20, 21 and 22. A range written with its larger
        // end first yields nothing.
        for (int a = ends.first().toInt(); a <= ends.last().toInt(); ++a)
            result.insert(a);
    }
    return result;
}

// Empty when equal, else the addresses missing from and unexpected in the actual set.
QString setDiff(const QSet<int> &actual, const QSet<int> &expected)
{
    // Prints the addresses in ascending order. QSet has no defined iteration order, so without the
    // sort the same failure could read differently from run to run.
    auto text = [](const QSet<int> &s) {
        QList<int> l = s.values();
        std::sort(l.begin(), l.end());
        QStringList t;
        for (int a : l)
            t << QString::number(a);
        return t.join(QLatin1Char(' '));
    };
    // The empty result is the success signal that callers test with isEmpty() or compare with
    // QString().
    if (actual == expected)
        return QString();
    // Missing is what the list names but the dictionary lacks; unexpected is the reverse. With
    // actual {1, 2} and expected {2, 3} the text is "missing: [3], unexpected: [1]".
    return QStringLiteral("missing: [%1], unexpected: [%2]")
        .arg(text(expected - actual), text(actual - expected));
}

// Finds the registers that an entry's formulas depend on by scanning its scale, min and max texts
// for p[n]. The formulas are not parsed or evaluated here, and the offset is left out because
// lists() requires it to be "0" everywhere.
QSet<int> references(const ParameterDefinition *d)
{
    // Static, so the pattern is compiled once and reused for the several hundred definitions that
    // pass through. The capture group holds just the digits between the brackets.
    static const QRegularExpression ref(QStringLiteral("p\\[(\\d+)\\]"));
    QSet<int> result;
    for (const QString &text : {d->getScale(), d->getMin(), d->getMax()}) {
        // Collects every reference in a text, not just the first: "40.96 * 100 * p[70] / p[73]"
        // gives both 70 and 73. A register used twice still appears once in the result.
        auto it = ref.globalMatch(text);
        while (it.hasNext())
            result.insert(it.next().captured(1).toInt());
    }
    return result;
}

// Turns a name map into lines such as 12 "1200", so that two maps can be compared as lists and a
// mismatch shows key and name together.
QStringList describeNames(const QMap<int, QString> &map)
{
    QStringList result;
    // QMap iterates in ascending key order, so the order of lines in nameTable does not matter and
    // equal maps give equal lists.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result << QStringLiteral("%1 \"%2\"").arg(it.key()).arg(it.value());
    return result;
}

// Empty when equal, else every text whose count differs, as "text": actual/expected.
QString countDiff(const QMap<QString, int> &actual, const TextCount *begin, const TextCount *end)
{
    // Keyed by text, so a text listed twice in a table would keep just its last count.
    QMap<QString, int> expected;
    for (const TextCount *t = begin; t != end; ++t)
        expected.insert(QString::fromUtf8(t->text), t->count);
    QStringList problems;
    QSet<QString> keys;
    // Takes the union of both sides, so that a text found only in the dictionary and a text found
    // only in the table are both examined. Texts on both sides occur twice in the joined key lists
    // and are merged by the set.
    for (const QString &k : actual.keys() + expected.keys())
        keys.insert(k);
    QStringList sorted = keys.values();
    // Sorted because the set yields its keys in no particular order and the message should be
    // stable.
    sorted.sort();
    for (const QString &k : sorted) {
        // value() returns 0 for a text that one side lacks, so missing and extra texts need no
        // separate case. An unexpected unit "Volt" with one entry is reported as "Volt": 1/0.
        if (actual.value(k) != expected.value(k))
            problems << QStringLiteral("\"%1\": %2/%3").arg(k).arg(actual.value(k)).arg(
                expected.value(k));
    }
    return problems.join(QStringLiteral(", "));
}

using Definitions = QMap<int, ParameterDefinition *>;

} // namespace

// Loads both dictionaries and one device model once, then checks them in the private slots, which
// Qt Test runs in the order of declaration. The shared objects are just read. Tests that set
// register values build a Corvane of their own, so no slot depends on values left behind by
// another.
class tst_Dictionaries : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test recognises this name and calls the slot once before all the others, which is what
    // fills the members below.
    void initTestCase();
    void loadingIsSilent();
    // Qt Test pairs this slot with entryNames() by the _data suffix and runs the test once for
    // each row added. Renaming one of the two without the other breaks the link.
    void entryNames_data();
    void entryNames();
    void tabledFields_data();
    void tabledFields();
    void namedValues_data();
    void namedValues();
    void lists_data();
    void lists();
    void mainDictionaryTexts();
    void statusRegisterIsPlain();
    void scaleTexts_data();
    void scaleTexts();
    void phaseCurrentLimit();
    void voltageFaultLimits_data();
    void voltageFaultLimits();
    void freewheelingLimit();

private:
    // Hands out the map of one dictionary by value, with addresses as keys and pointers to the
    // definitions as values. It dereferences a library pointer, so it may be called only after
    // initTestCase() has run.
    Definitions definitions(bool v6) const
    {
        return (v6 ? v6Library : vuzLibrary)->getDefinitions();
    }

    // Owned here and kept for the whole run, since the tests fetch definition pointers from the
    // libraries again and again.
    std::unique_ptr<ParameterLibrary> vuzLibrary;
    std::unique_ptr<ParameterLibrary> v6Library;
    // Built without naming a dictionary. Its parameters are checked against the main one, which is
    // why namedValues() consults it in the non-v6 rows only.
    std::unique_ptr<Corvane> device;
    // What was printed while the libraries and the device were being built. It is stored so that
    // loadingIsSilent() can judge it later as a test of its own.
    QStringList libraryOutput;
    QStringList deviceOutput;
};

// Does the loading but checks nothing itself. If this slot failed, Qt Test would run none of the
// test functions, so the verdict on the output is left to loadingIsSilent().
void tst_Dictionaries::initTestCase()
{
    // Registers the resource collection, which Qt requires when the resources are linked in from a
    // static library. It has to come before the ":/" paths are opened below.
    Q_INIT_RESOURCE(dictionaries);
    {
        // The enclosing block ends this capture before the next one is created, so the two never
        // overlap and each list holds the output of its own loading step.
        StdoutCapture capture;
        vuzLibrary.reset(new ParameterLibrary(QStringLiteral(":/VUZ.json")));
        v6Library.reset(new ParameterLibrary(QStringLiteral(":/VUZ_v6.json")));
        // Has to be read before the block closes, because the capture object no longer exists
        // after it.
        libraryOutput = capture.lines();
    }
    StdoutCapture capture;
    // Constructed under its own capture, so a message from building the device can be told apart
    // from one caused by reading a dictionary.
    device.reset(new Corvane);
    deviceOutput = capture.lines();
}

void tst_Dictionaries::loadingIsSilent()
{
    // 512 entries for addresses 0 to 511, 11 between 1683 and 1988, and 10 from 2016 to 2025 make
    // 533.
    QCOMPARE(vuzLibrary->getDefinitions().size(), 533);
    // Twelve entries of the main dictionary are marked Absent for v6, and 533 - 12 = 521.
    QCOMPARE(v6Library->getDefinitions().size(), 521);
    // Comparing with an empty list means that a single line printed during loading, such as a
    // warning, is enough to fail.
    QCOMPARE(libraryOutput, QStringList());
    QCOMPARE(deviceOutput, QStringList());
    // The device has to offer as many parameters as the main dictionary has entries, so none may
    // be dropped or added while it is built.
    QCOMPARE(device->getParameters().size(), 533);
}

void tst_Dictionaries::entryNames_data()
{
    QTest::addColumn<bool>("v6");
    QTest::newRow("VUZ") << false;
    QTest::newRow("VUZ_v6") << true;
}

// Compares addresses and names in both directions: first that every tabled entry exists under its
// name, then that the dictionary holds nothing beyond the table. Problems are gathered rather than
// asserted one at a time, so one run reports them all.
void tst_Dictionaries::entryNames()
{
    // Qt Test looks the value up by this name and checks its type at run time, so both must agree
    // with the column added in entryNames_data().
    QFETCH(bool, v6);
    QMap<int, QString> expected;
    for (const Entry &e : entries) {
        // Address 12 has no v6 name and reads "PLL Kp Old" in both. Address 11 is "Throttle
        // Control Mode" in the main dictionary and takes the branch below in v6, as "Speed
        // Regulator Mode". Address 1683 is marked Absent and is left out for v6.
        if (!v6 || !e.v6)
            expected.insert(e.address, QString::fromUtf8(e.name));
        else if (e.v6 != Absent)
            expected.insert(e.address, QString::fromUtf8(e.v6));
    }
    // Checks the table itself before the dictionary is looked at. A duplicated or forgotten line
    // makes the map too small and stops the test here instead of producing misleading messages
    // later.
    QCOMPARE(expected.size(), v6 ? 521 : 533);

    const Definitions defs = definitions(v6);
    QStringList problems;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const ParameterDefinition *d = defs.value(it.key(), nullptr);
        // The conditions form a chain, so an entry reports just its first problem, and the name is
        // read only once the pointer is known to be valid. The last branch catches a definition
        // stored under a key other than its own address.
        if (!d)
            problems << QStringLiteral("%1: missing").arg(it.key());
        else if (d->getName() != it.value())
            problems << QStringLiteral("%1: name \"%2\", expected \"%3\"")
                            .arg(it.key()).arg(d->getName(), it.value());
        else if (d->getAddress() != it.key())
            problems << QStringLiteral("%1: address %2").arg(it.key()).arg(d->getAddress());
    }
    // The loop above cannot see entries that the table does not know, so this one walks the
    // dictionary instead.
    for (auto it = defs.cbegin(); it != defs.cend(); ++it) {
        if (!expected.contains(it.key()))
            problems << QStringLiteral("%1: unexpected entry").arg(it.key());
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

// Produces one row per tabled entry and dictionary. The v6 expectation is derived from the main
// one by applying v6Overrides, so a field that is equal in both is written down once.
void tst_Dictionaries::tabledFields_data()
{
    QTest::addColumn<bool>("v6");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("expected");

    // Taken from the entries table, which already records absence, so rows needs no marker of its
    // own. It matters for 1683 and 1880, which are tabled but have no v6 entry.
    QSet<int> notInV6;
    for (const Entry &e : entries) {
        if (e.v6 == Absent)
            notInV6.insert(e.address);
    }
    for (const Row &r : rows) {
        const QStringList fields = expectedFields(r);
        QTest::addRow("VUZ %d", r.address) << false << r.address << fields;
        // Without this an absent address would get a v6 row and fail in tabledFields() with a
        // missing entry.
        if (notInV6.contains(r.address))
            continue;
        // The changes go into a copy; the unmodified list has already been handed to the main
        // dictionary's row.
        QStringList fields6 = fields;
        // Scans all overrides and does not stop at the first hit, since an address can have
        // several. For 250 the name, units, scale, step and tooltip flag are all replaced, giving
        // scale "4096" in place of "40.96 * 100".
        for (const Override &o : v6Overrides) {
            if (o.address == r.address)
                fields6[o.field] = QString::fromUtf8(o.value);
        }
        QTest::addRow("VUZ_v6 %d", r.address) << true << r.address << fields6;
    }
}

void tst_Dictionaries::tabledFields()
{
    QFETCH(bool, v6);
    QFETCH(int, address);
    QFETCH(QStringList, expected);

    const ParameterDefinition *d = definitions(v6).value(address, nullptr);
    // Ends the test function on a missing entry, before actualFields() dereferences the pointer.
    QVERIFY2(d, qPrintable(QStringLiteral("no entry at address %1").arg(address)));
    const QStringList actual = actualFields(d);
    QStringList problems;
    // Both lists have 13 elements in Field order, so the index serves the two of them and
    // fieldNames alike.
    for (int f = 0; f < expected.size(); ++f) {
        // The three texts go into the message through a single arg() call, which replaces their
        // markers in one pass. Field values can contain percent signs, as units do, and are not
        // searched for markers this way.
        if (actual.at(f) != expected.at(f))
            problems << QStringLiteral("address %1 field %2: \"%3\", expected \"%4\"")
                            .arg(address).arg(fieldNames[f], actual.at(f), expected.at(f));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

// Groups the flat nameTable by address into one key-to-name map per dictionary, then adds a main
// and a v6 row for each address.
void tst_Dictionaries::namedValues_data()
{
    QTest::addColumn<bool>("v6");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("names");

    // The addresses in nameTable whose keys are enum values. Any other address there is taken for
    // a bit vector, so a newly tabled enum has to be added to this list too.
    const QList<int> enums = {4, 208, 210, 249};
    QMap<int, QMap<int, QString>> vuz, v6;
    for (const Named &n : nameTable) {
        vuz[n.address].insert(n.key, QString::fromUtf8(n.name));
        // Leaving out the absent names shortens the v6 map: address 299 keeps bits 0 to 8 and
        // loses 9 to 15. For 1880 no name is left, so the map never gets that address.
        if (n.v6 != Absent)
            v6[n.address].insert(n.key, QString::fromUtf8(n.v6 ? n.v6 : n.name));
    }
    for (auto it = vuz.cbegin(); it != vuz.cend(); ++it) {
        const int type = enums.contains(it.key()) ? 2 : 3;
        // The v6 row below is added even when v6 lacks the entry, with type -1, so that the
        // absence is tested as well. For such an address value() supplies an empty map and
        // therefore an empty list of names.
        QTest::addRow("VUZ %d", it.key()) << false << it.key() << type
                                          << describeNames(it.value());
        // An address without any v6 name has no v6 entry at all.
        QTest::addRow("VUZ_v6 %d", it.key())
            << true << it.key() << (v6.contains(it.key()) ? type : -1)
            << describeNames(v6.value(it.key()));
    }
}

void tst_Dictionaries::namedValues()
{
    QFETCH(bool, v6);
    QFETCH(int, address);
    QFETCH(int, type);
    QFETCH(QStringList, names);

    const ParameterDefinition *d = definitions(v6).value(address, nullptr);
    // Type -1 asks for the entry to be absent. The return is needed because everything after it
    // works on an existing definition.
    if (type < 0) {
        QVERIFY2(!d, qPrintable(QStringLiteral("address %1 should be absent").arg(address)));
        return;
    }
    QVERIFY2(d, qPrintable(QStringLiteral("no entry at address %1").arg(address)));
    QCOMPARE(d->getType(), type);
    // The type decides which of the two maps must be present. The other has to be null and not
    // merely empty.
    const QMap<int, QString> *map = type == 2 ? d->getEnumDefs() : d->getBitDefs();
    const QMap<int, QString> *other = type == 2 ? d->getBitDefs() : d->getEnumDefs();
    QVERIFY(map);
    QVERIFY(!other);
    // The full lists are compared, so an additional name in the dictionary fails just as a missing
    // or changed one does.
    QCOMPARE(describeNames(*map), names);

    // The shared device follows the main dictionary, so its parameter classes can be compared with
    // the expected type in these rows only.
    if (!v6) {
        Parameter *p = device->getParameter(address);
        // Makes sure that the lookup returned the register asked for before conclusions are drawn
        // from its class.
        QCOMPARE(p->getAddress(), address);
        // dynamic_cast gives null for any other class, so together these two lines demand that an
        // enum entry is an EnumParameter and no BitVector, and the reverse for type 3.
        QCOMPARE(dynamic_cast<EnumParameter *>(p) != nullptr, type == 2);
        QCOMPARE(dynamic_cast<BitVector *>(p) != nullptr, type == 3);
    }
}

// Each row holds address lists in the notation read by addresses() and plain totals. Values are
// streamed by position, so a new column needs a value at the same place in both rows.
void tst_Dictionaries::lists_data()
{
    QTest::addColumn<bool>("v6");
    QTest::addColumn<QString>("signedList");
    QTest::addColumn<QString>("readOnlySaved");
    QTest::addColumn<QString>("writableUnsaved");
    QTest::addColumn<int>("writableSaved");
    QTest::addColumn<int>("readOnly");
    QTest::addColumn<QString>("level3");
    QTest::addColumn<QString>("level2");
    QTest::addColumn<QString>("level1");
    QTest::addColumn<QList<int>>("typeCounts"); // plain, dependent, enum, bit vector
    QTest::addColumn<int>("tooltips");
    QTest::addColumn<int>("minCount");
    QTest::addColumn<int>("maxCount");

    // The signed registers common to both dictionaries. The main one adds 268, in line with the
    // override that sets that entry's signed flag to false for v6.
    const QString signedBase = "16 80 87 143 144 183 259-261 263 266 282-284 331";
    // The main dictionary adds 2020 to 2022, which v6 does not have at all.
    const QString roSavedBase = "67 256 269 288 289 317 1881 2016-2018 2023-2025";
    const QString wUnsaved = "480 481 508-511";
    // The totals can be cross-checked. Writable and saved 306, read-only 205, 16 read-only but
    // saved and 6 writable but unsaved give 533, and so do the type counts 455 + 23 + 35 + 20.
    QTest::newRow("VUZ") << false << signedBase + " 268" << roSavedBase + " 2020-2022"
                         << wUnsaved << 306 << 205
                         << "0-3 14-22 26-31 33-45 47 48 237" << "6 12 13 23-25 58"
                         << "1880 1881" << QList<int>{455, 23, 35, 20} << 90 << 33 << 32;
    // The same sums for v6 are 297 + 205 + 13 + 6 = 521 and 447 + 23 + 34 + 17 = 521. A new entry
    // therefore changes at least one number in each group.
    QTest::newRow("VUZ_v6") << true << signedBase << roSavedBase << wUnsaved << 297 << 205
                            << "14 16 60 61"
                            << "0 1 6 12 13 15 17-19 27-29 34-42 47 48 237 238"
                            << "2 3 20-26 30 31 33 1881" << QList<int>{447, 23, 34, 17} << 85
                            << 33 << 31;
}

// Walks a dictionary once, sorting entries into sets and counters and noting single violations,
// then compares the results with the row. Sets are used wherever a failure should name the
// addresses, counters where the group is too large to list.
void tst_Dictionaries::lists()
{
    QFETCH(bool, v6);
    QFETCH(QString, signedList);
    QFETCH(QString, readOnlySaved);
    QFETCH(QString, writableUnsaved);
    QFETCH(int, writableSaved);
    QFETCH(int, readOnly);
    QFETCH(QString, level3);
    QFETCH(QString, level2);
    QFETCH(QString, level1);
    QFETCH(QList<int>, typeCounts);
    QFETCH(int, tooltips);
    QFETCH(int, minCount);
    QFETCH(int, maxCount);

    // The 23 entries of type 1, which both dictionaries share; the number reappears as the second
    // value of typeCounts.
    const QSet<int> dependent = addresses("33 72 99 100 102 106 108 129 141 142 147-150 "
                                          "154-156 173 194 195 241 246 462");
    // Limits are matched as text, so a min rewritten from "0" to "0.0" would be reported although
    // its value is the same.
    const QSet<QString> minTexts = {"-200", "-20", "0", "1", "12", "19", "28", "30", "100"};
    const QSet<QString> steps = {"0.01", "0.05", "0.1", "0.2", "0.5", "1", "10", "50"};

    const Definitions defs = definitions(v6);
    // levels is indexed directly by access level, one set for each of 0 to 3.
    QSet<int> isSigned, roSaved, wUnsaved, levels[4], dependentFound;
    QList<int> types = {0, 0, 0, 0};
    int rws = 0, ro = 0, tips = 0, mins = 0, maxs = 0;
    QStringList problems;
    for (const ParameterDefinition *d : defs) {
        // The definition's own address is used rather than the map key; entryNames() is where the
        // two are required to agree.
        const int a = d->getAddress();
        if (d->isSigned())
            isSigned.insert(a);
        // The two flags put each entry into exactly one of four groups. The two small groups are
        // kept as address sets, the two large ones just as totals.
        if (d->isWritable() && d->isSaved())
            ++rws;
        else if (d->isWritable())
            wUnsaved.insert(a);
        else if (d->isSaved())
            roSaved.insert(a);
        else
            ++ro;
        // The range test protects the array index. An entry outside it lands in no set and is
        // named in the message instead.
        if (d->getAccessLevel() >= 0 && d->getAccessLevel() <= 3)
            levels[d->getAccessLevel()].insert(a);
        else
            problems << QStringLiteral("%1: access level %2").arg(a).arg(d->getAccessLevel());
        // An unknown type is not counted, so the type totals checked at the end would come out too
        // small.
        if (d->getType() >= 0 && d->getType() <= 3)
            ++types[d->getType()];
        if (d->getType() == 1)
            dependentFound.insert(a);
        if (!d->getTooltip().isEmpty())
            ++tips;
        // An empty text means no limit and is not counted. This is how minCount can be 33 although
        // the dictionaries have over 500 entries.
        if (!d->getMin().isEmpty()) {
            ++mins;
            if (!minTexts.contains(d->getMin()))
                problems << QStringLiteral("%1: min \"%2\"").arg(a).arg(d->getMin());
        }
        if (!d->getMax().isEmpty())
            ++maxs;
        // No entry in either dictionary may use an offset, so this text has to be "0" throughout.
        if (d->getOffset() != QLatin1String("0"))
            problems << QStringLiteral("%1: offset \"%2\"").arg(a).arg(d->getOffset());
        if (d->getDecimals() < 0 || d->getDecimals() > 3)
            problems << QStringLiteral("%1: decimals %2").arg(a).arg(d->getDecimals());
        // Compared through its text form, which avoids looking up doubles such as 0.1 by exact
        // value.
        if (!steps.contains(QString::number(d->getSingleStep())))
            problems << QStringLiteral("%1: singleStep %2").arg(a).arg(d->getSingleStep());
        // Demands equivalence, not just presence: an enum without its name map fails, and so does
        // a plain entry that carries one. The same holds for bit maps and type 3.
        if ((d->getEnumDefs() != nullptr) != (d->getType() == 2)
            || (d->getBitDefs() != nullptr) != (d->getType() == 3))
            problems << QStringLiteral("%1: name maps do not match type %2").arg(a).arg(
                d->getType());
        // A dependent entry has to mention some p[n] in its scale, min or max. The reverse is not
        // required: address 71 has type 0 although its max uses p[0].
        if (d->getType() == 1 && references(d).isEmpty())
            problems << QStringLiteral("%1: dependent without a reference").arg(a);
        // Each referenced register has to exist in the same dictionary. This matters most for v6,
        // where twelve addresses are missing.
        for (int r : references(d)) {
            if (!defs.contains(r))
                problems << QStringLiteral("%1: refers to missing p[%2]").arg(a).arg(r);
        }
    }
    // Adds to the shared problems list instead of asserting, so all six address lists are checked
    // even when the first one differs.
    auto check = [&problems](const char *what, const QSet<int> &actual, const QString &list) {
        const QString diff = setDiff(actual, addresses(list));
        if (!diff.isEmpty())
            problems << QStringLiteral("%1 %2").arg(what, diff);
    };
    check("signed", isSigned, signedList);
    check("read-only saved", roSaved, readOnlySaved);
    check("writable unsaved", wUnsaved, writableUnsaved);
    check("level 3", levels[3], level3);
    check("level 2", levels[2], level2);
    check("level 1", levels[1], level1);
    // Compared apart from the others because the expected side is already a set rather than a list
    // in range notation.
    if (!setDiff(dependentFound, dependent).isEmpty())
        problems << QStringLiteral("dependent %1").arg(setDiff(dependentFound, dependent));
    // Comes before the totals on purpose of order: a message that names addresses says more than a
    // count that is off by one, and the first failing check ends the function.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));

    QCOMPARE(rws, writableSaved);
    QCOMPARE(ro, readOnly);
    // Level 0 is the remainder, so it has no address list. In the main dictionary 533 - 2 - 7 - 35
    // = 489, and in v6 521 - 13 - 25 - 4 = 479, the numbers required next. An entry with an
    // invalid level would upset the sum.
    QCOMPARE(levels[0].size(), defs.size() - levels[1].size() - levels[2].size()
                                   - levels[3].size());
    QCOMPARE(levels[0].size(), v6 ? 479 : 489);
    QCOMPARE(types, typeCounts);
    QCOMPARE(tips, tooltips);
    QCOMPARE(mins, minCount);
    QCOMPARE(maxs, maxCount);
}

// Examines the main dictionary's units, scales and max texts as a whole, along with the registers
// its formulas use. Together with the tabled fields this covers entries that have no row of their
// own. Just the last check looks at v6.
void tst_Dictionaries::mainDictionaryTexts()
{
    const Definitions defs = definitions(false);
    QMap<QString, int> units, scales, maxTexts;
    QSet<int> referenced, plainWithReference;
    for (const ParameterDefinition *d : defs) {
        // The subscript creates a missing text with count 0 before the increment, so no first-time
        // case is needed.
        ++units[d->getUnits()];
        ++scales[d->getScale()];
        // Empty texts are left out here, unlike for units, because the checks below deal with real
        // limits only.
        if (!d->getMax().isEmpty())
            ++maxTexts[d->getMax()];
        const QSet<int> refs = references(d);
        referenced += refs;
        // Collects entries that use a reference without being typed as dependent, the group that
        // lists() does not restrict.
        if (!refs.isEmpty() && d->getType() != 1)
            plainWithReference.insert(d->getAddress());
    }
    // The counts in each of the two tables add up to 533, one units text and one scale text per
    // entry. Changing a text in the dictionary therefore means lowering one count and raising
    // another.
    QCOMPARE(countDiff(units, std::begin(vuzUnits), std::end(vuzUnits)), QString());
    QCOMPARE(countDiff(scales, std::begin(vuzScales), std::end(vuzScales)), QString());

    const QSet<QString> numericMax = {"0.15", "0.5", "1", "3", "84", "100", "128", "4000",
                                      "5000"};
    // take() returns the count and also removes the text from the map. Once the three formulas are
    // taken out, what remains must be plain numbers, which the loop below relies on.
    QCOMPARE(maxTexts.take("0.75 * p[0] - 1"), 5);
    // These six are 147 to 150, 194 and 195, the addresses that voltageFaultLimits() exercises.
    QCOMPARE(maxTexts.take("p[15] > 30 * 30 + 60"), 6);
    // The operator b picks a bit: bit 6 of register 212, times 5. freewheelingLimit() shows the
    // result at run time.
    QCOMPARE(maxTexts.take("p[212] b 6 * 5"), 1);
    const QStringList otherMax = maxTexts.keys();
    // The three formulas account for 12 of the 32 max texts, so 20 entries have to match one of
    // the numeric texts.
    for (const QString &m : otherMax)
        QVERIFY2(numericMax.contains(m), qPrintable(QStringLiteral("max \"%1\"").arg(m)));

    // The complete set of registers that formulas in the main dictionary read. A change to the
    // meaning or scale of one of them affects the entries that refer to it.
    QCOMPARE(setDiff(referenced, addresses("0 15 19 70-73 78 124 212")), QString());
    // For example, 71 uses p[0] in its max and 93 to 98 use p[19] in their scales, yet all of them
    // have type 0.
    QCOMPARE(setDiff(plainWithReference, addresses("71 93-98 179 251 398")), QString());
    // In v6 the entry at 241 depends on register 229, which is not among the references of the
    // main dictionary above.
    QVERIFY(references(definitions(true).value(241)).contains(229));
}

// Register 257 has "Bit vector" as its units text but type 0 and no bit names. The test pins down
// that the type alone decides the class, so the units text must not turn it into a BitVector.
void tst_Dictionaries::statusRegisterIsPlain()
{
    for (bool v6 : {false, true}) {
        const ParameterDefinition *d = definitions(v6).value(257, nullptr);
        QVERIFY(d);
        QCOMPARE(d->getType(), 0);
        QCOMPARE(d->getUnits(), QStringLiteral("Bit vector"));
        QVERIFY(!d->getBitDefs());
    }
    // The same has to hold for the parameter that the device builds from the entry, not just for
    // the definition.
    Parameter *p = device->getParameter(257);
    QCOMPARE(p->getAddress(), 257);
    QCOMPARE(p->getType(), 0);
    QCOMPARE(p->getUnits(), QStringLiteral("Bit vector"));
    QVERIFY(!dynamic_cast<BitVector *>(p));
    QVERIFY(!dynamic_cast<EnumParameter *>(p));
}

void tst_Dictionaries::scaleTexts_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("decimals"); // -1: not checked

    // Here -1 leaves the decimals unchecked; 0 could not serve for that, being a real setting, as
    // the row for 73 shows.
    QTest::newRow("278 Rotor Angle") << 278 << "182.044" << -1;
    QTest::newRow("104 Overload Foldback Start") << 104 << "40.96" << 2;
    QTest::newRow("73 Max Power Limit") << 73 << "1" << 0;
}

void tst_Dictionaries::scaleTexts()
{
    QFETCH(int, address);
    QFETCH(QString, scale);
    QFETCH(int, decimals);

    Parameter *p = device->getParameter(address);
    QCOMPARE(p->getAddress(), address);
    // Compares the scale as the text from the dictionary, so "182.044" has to arrive unchanged and
    // not as a reformatted number.
    QCOMPARE(p->getScaleString(), scale);
    if (decimals >= 0)
        QCOMPARE(p->getDecimals(), decimals);
}

// Follows the limit of register 71, "0.75 * p[0] - 1", from the rating in register 0 to the value
// that is finally stored, for input through both setValue() and setRawValue().
void tst_Dictionaries::phaseCurrentLimit()
{
    // A model of its own, because the test changes registers that the shared device must keep
    // untouched.
    Corvane model;
    Parameter *rating = model.getParameter(0);
    Parameter *current = model.getParameter(71);
    QCOMPARE(current->getAddress(), 71);
    // Register 0 has scale 1, so raw 45 reads as 45 A. It is set first because the limit of 71 is
    // computed from it.
    rating->setRawValue(45);
    QCOMPARE(rating->getValue(), 45.0);
    QVERIFY(current->getMaxFormula());
    // 0.75 * 45 - 1 = 32.75, a limit that the parameter cannot hold itself because it has 0
    // decimals.
    QCOMPARE(current->getMaxFormula()->value(), 32.75);
    QCOMPARE(current->getDecimals(), 0);
    // 40 is above the limit. The expected result is 32 and not 33, since rounding 32.75 to the
    // nearest whole number would end up above the maximum again.
    current->setValue(40.0);
    QCOMPARE(current->getValue(), 32.0);
    // 32.6 is below the limit of 32.75, but rounded to 33 it would exceed it, so this case too has
    // to give 32.
    current->setValue(32.6);
    QCOMPARE(current->getValue(), 32.0);
    // A raw value is held to the same limit: with scale 1, raw 1000 would be 1000 A, and 32 is
    // expected.
    current->setRawValue(1000);
    QCOMPARE(current->getValue(), 32.0);
}

void tst_Dictionaries::voltageFaultLimits_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("voltageGain");
    QTest::addColumn<double>("max");

    for (int address : {147, 148, 149, 150, 194, 195}) {
        // In "p[15] > 30 * 30 + 60" the comparison is evaluated first and gives 1 or 0, hence 1 *
        // 30 + 60 = 90 or 0 * 30 + 60 = 60. With C precedence the right side would be 960. The
        // gain 30 tests that the comparison is strict, and 30.5 lies just above it.
        for (double gain : {20.0, 30.0, 30.5, 40.0})
            QTest::addRow("%d, p[15] %g", address, gain) << address << gain
                                                         << (gain > 30 ? 90.0 : 60.0);
    }
}

// Checks the computed maximum for a given voltage gain, then that a value beyond it is cut down to
// exactly that maximum.
void tst_Dictionaries::voltageFaultLimits()
{
    QFETCH(int, address);
    QFETCH(double, voltageGain);
    QFETCH(double, max);

    Corvane model;
    // Register 70 sets the scale of the tested registers, so it comes first. With 64 counts per
    // volt, 60 V is 3840 and 90 V is 5760, both whole numbers, and the final comparison is not
    // blurred by rounding.
    model.getParameter(70)->setRawValue(64); // scale 4096 / 64 = 64 raw counts per volt
    Parameter *gain = model.getParameter(15);
    // Register 15 has scale 256, so a gain of 30.5 becomes raw 7808. All four gains give whole raw
    // numbers, and the conversion to int loses nothing.
    gain->setRawValue(int(voltageGain * 256));
    QCOMPARE(gain->getValue(), voltageGain);

    Parameter *p = model.getParameter(address);
    QCOMPARE(p->getAddress(), address);
    QVERIFY(p->getMaxFormula());
    QCOMPARE(p->getMaxFormula()->value(), max);
    // 200 lies above both possible limits, so the result has to be the maximum in each row.
    p->setValue(200.0);
    QCOMPARE(p->getValue(), max);
}

// Shows that the limit of register 173 follows a single bit in another register, the case "p[212]
// b 6 * 5".
void tst_Dictionaries::freewheelingLimit()
{
    Corvane model;
    auto *features = dynamic_cast<BitVector *>(model.getParameter(212));
    // The cast yields null if 212 is not built as a bit vector, and the following lines need its
    // bit functions.
    QVERIFY(features);
    // Ties bit number 6 to its name, so a shifted bit list is noticed here and not just as a wrong
    // limit.
    QCOMPARE(features->getBitDefs()->value(6), QStringLiteral("Enable Virtual Freewheeling"));
    Parameter *freewheel = model.getParameter(173);
    QCOMPARE(freewheel->getAddress(), 173);
    QVERIFY(freewheel->getMaxFormula());

    features->setBit(6);
    QVERIFY(features->getBit(6));
    // With the bit set the formula gives 1 * 5. No step between setBit() and this line refreshes
    // the formula, so its value has to follow the register by itself.
    QCOMPARE(freewheel->getMaxFormula()->value(), 5.0);
    features->clearBit(6);
    QVERIFY(!features->getBit(6));
    // 0 * 5 = 0, so without the feature the register's upper limit is zero. Clearing the bit after
    // setting it also shows that the limit moves in both directions.
    QCOMPARE(freewheel->getMaxFormula()->value(), 0.0);
}

// Creates a main() with a QCoreApplication, so the test runs without a display. The moc file has
// to be included below because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_Dictionaries)
#include "tst_dictionaries.moc"
