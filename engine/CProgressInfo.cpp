/*
 * Holds the latest progress record of a job and hands out copies while it is valid and either
 * enabled by its dwParam or forced by the caller.
 */
#include "engine/CProgressInfo.h"

#include <cstring>

#include "foundation/CTraceLog.h"

CProgressInfo::CProgressInfo() {
    Clear();
}

void CProgressInfo::Clear() {
    std::memset(&m_ProgressData, 0, sizeof m_ProgressData);
    m_bValid = FALSE;
    m_bFinished = FALSE;
    m_bEnable = TRUE;
}

void CProgressInfo::SetProgressData(const ProgressData& data) {
    m_ProgressData = data;
    m_bValid = TRUE;
    // New data reopens a meter that SetFinished had closed.
    m_bFinished = FALSE;
}

BOOL CProgressInfo::GetProgressData(ProgressData* out, int force) {
    CTraceLog log(u"CProgressInfo::GetProgressData");
    if (m_bValid) {
        log.Print(u"JobInfo Enable: Progressmeter %s\n",
                  m_ProgressData.dwParam != 0 ? u"Enable" : u"Disable");
    }
    // Only a force of exactly 1 overrides a zero dwParam, and nothing overrides a missing record.
    if (m_bValid && (m_ProgressData.dwParam != 0 || force == 1)) {
        if (out != nullptr) {
            *out = m_ProgressData;
        }
        return TRUE;
    }
    log.Print(u"JobInfo Disable\n");
    if (out != nullptr) {
        std::memset(out, 0, sizeof *out);
    }
    return FALSE;
}

void CProgressInfo::SetFinished() {
    if (!m_bValid) {
        return;
    }
    // Shows 100 of 100 with no time left; dwParam is untouched, so a disabled record still needs
    // force.
    m_ProgressData.dwProgressCurrent = 100;
    m_ProgressData.dwProgressTotal = 100;
    m_ProgressData.dwRemainTime = 0;
    m_ProgressData.bRemainTimeValid = 1;
    m_bFinished = TRUE;
}
