// The status window's copy of the last job progress it showed.
#pragma once

#include "engine/ProgressData.h"
#include "win/types.h"

class CProgressInfo {
public:
    CProgressInfo();
    virtual ~CProgressInfo() = default;

    void Clear();
    void SetProgressData(const ProgressData& data);
    // Copies the record out when valid and shown (dwParam non-zero) or forced; else zeroes out.
    BOOL GetProgressData(ProgressData* out, int force);
    // A finished job shows complete with no time left.
    void SetFinished();
    BOOL IsValid() const { return m_bValid; }
    BOOL IsFinished() const { return m_bFinished; }
    void SetEnable(BOOL enable) { m_bEnable = enable; }
    BOOL GetEnable() const { return m_bEnable; }

private:
    ProgressData m_ProgressData{};
    BOOL m_bValid{FALSE};
    BOOL m_bFinished{FALSE};
    BOOL m_bEnable{TRUE};
};
