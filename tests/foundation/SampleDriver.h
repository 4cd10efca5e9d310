// The spooler's sample drivers of the foundation tests, each with its printer: the made-up
// "IKW Sample", and the staged package's own driver with its data files copied from the stage.
#pragma once

#include <string>

#include "ikw/spooler.h"
#include "testing/TestRoot.h"

namespace sampledriver {

// Adds the driver and a printer of it to the spooler: 0 when both were added, else the first
// failure's code.
inline LONG AddWithPrinter(const ikw::spooler::DriverSpec& driver, const char16_t* printerName) {
    const LONG driverAdded = ikw::spooler::AddDriver(driver);
    ikw::spooler::PrinterSpec printer;
    printer.name = printerName;
    printer.driver = driver.name;
    const LONG printerAdded = ikw::spooler::AddPrinter(printer);
    return driverAdded != 0 ? driverAdded : printerAdded;
}

inline constexpr char16_t kDriver[] = u"IKW Sample";
inline constexpr char16_t kPrinter[] = u"IKW Printer";

// Adds the driver and its printer to the spooler.
inline LONG AddToSpooler() {
    ikw::spooler::DriverSpec driver;
    driver.name = kDriver;
    driver.driverFile = u"IKWDRV.DLL";
    driver.dataFile = u"IKWDRV.INI";
    return AddWithPrinter(driver, kPrinter);
}

// The staged package's driver and its printer, both of this name.
inline constexpr char16_t kStagedName[] = u"NORVA Quillon Q7";

// Copies the staged driver's data file and set-up data into the root and adds the driver, with
// the other files `driver` names, and its printer to the spooler.
inline LONG AddStagedDriver(const ikw::testing::TestRoot& root, ikw::spooler::DriverSpec driver = {}) {
    for (const char* file : {"NQQ7DATA.INI", "NQQ7SETUP.DAT"}) {
        root.CopyFromStage(std::string("C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\") + file);
    }
    driver.name = kStagedName;
    driver.driverFile = u"NQQ7GR.DLL";
    driver.dataFile = u"NQQ7DATA.INI";
    return AddWithPrinter(driver, kStagedName);
}

} // namespace sampledriver
