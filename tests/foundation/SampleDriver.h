// The spooler's sample driver of the foundation tests: "IKW Sample" with its driver file
// IKWDRV.DLL and its data file IKWDRV.INI in the driver directory, and its printer "IKW Printer".
#pragma once

#include "ikw/spooler.h"

namespace sampledriver {

inline constexpr char16_t kDriver[] = u"IKW Sample";
inline constexpr char16_t kPrinter[] = u"IKW Printer";

// Adds the driver and its printer to the spooler: 0 when both were added, else the first
// failure's code.
inline LONG AddToSpooler() {
    ikw::spooler::DriverSpec driver;
    driver.name = kDriver;
    driver.driverFile = u"IKWDRV.DLL";
    driver.dataFile = u"IKWDRV.INI";
    const LONG driverAdded = ikw::spooler::AddDriver(driver);
    ikw::spooler::PrinterSpec printer;
    printer.name = kPrinter;
    printer.driver = kDriver;
    const LONG printerAdded = ikw::spooler::AddPrinter(printer);
    return driverAdded != 0 ? driverAdded : printerAdded;
}

} // namespace sampledriver
