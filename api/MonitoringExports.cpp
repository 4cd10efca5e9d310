// The exports with which an outside program monitors one printer: PrMonitoringStart,
// PrGetChannel, PrCheckModelID, PrGetTimerValue, PrGetStatus (once per interval) and
// PrMonitoringEnd.
#include "api/MonitoringExports.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "api/IkwMon01.h"
#include "api/MonitorBuffer.h"
#include "api/StatusValues.h"
#include "engine/CPrinterStatus.h"
#include "engine/CProgressMeter.h"
#include "engine/CStatusInfo.h"
#include "engine/CTwApiChannel.h"
#include "engine/StatusTables.h"
#include "foundation/CDatReader.h"
#include "foundation/CDataBlockReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CStatusTargetKey.h"
#include "foundation/CTraceLog.h"
#include "ikw/text.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

// Error codes of PrGetStatus's reading steps.
constexpr int kNoStatus = 0;       // the library has no status now
constexpr int kFailed = -1;        // a substitute status is given
constexpr int kStatusFailure = -2; // status failure or no memory: no status at all

// The substitute status of PrGetStatus when no status could be read, first matching row wins.
enum class SubstituteWhen { Offline, ErrorsAsked, OtherDevice, Always };
struct SubstituteRow {
    bool bChannel; // the row applies with a channel id and handle set, else without
    SubstituteWhen when;
    int nStatusNo;
    int nComStatus; // -1: "ComStatus" is not written
};
constexpr SubstituteRow kSubstituteStatus[] = {
    {true, SubstituteWhen::Offline, STATUS_NO_OFFLINE, COMSTATUS_OFFLINE},
    {true, SubstituteWhen::ErrorsAsked, STATUS_NO_COMM_ERROR2, COMSTATUS_COMM_ERROR_ASKED},
    {true, SubstituteWhen::Always, STATUS_NO_COMM_ERROR, COMSTATUS_COMM_ERROR},
    {false, SubstituteWhen::OtherDevice, STATUS_NO_OTHER_DEVICE, -1},
    {false, SubstituteWhen::Offline, STATUS_NO_OFFLINE, COMSTATUS_OFFLINE},
    {false, SubstituteWhen::ErrorsAsked, STATUS_NO_COMM_ERROR2, -1},
    {false, SubstituteWhen::Always, STATUS_NO_COMM_ERROR, -1},
};

// A reply larger than this is not a status reply; reading it would only waste memory.
constexpr int kMaxReplySize = 1 << 20;
// Printers' status replies are a few hundred bytes.
constexpr int kFixedReplySize = 4096;

IKW_POLL_PATH MonitorBuffer* Buffer() {
    return GetMonitorContext()->m_pMonitorBuffer;
}

LPCWSTR NullIfEmpty(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

bool SameText(const std::u16string& given, const std::u16string& stored) {
    return given.empty() || given == stored;
}

// The name the two-way library knows the monitored printer by: its printer name, or its port
// name when it is known only by its port.
int ChannelName(const MonitorBuffer& buffer, LPCWSTR* name) {
    if (buffer.m_strPrinterName.empty()) {
        *name = buffer.m_strPortName.c_str();
        return TW_NAME_PORT;
    }
    *name = buffer.m_strPrinterName.c_str();
    return TW_NAME_PRINTER;
}

IKW_POLL_PATH void TraceOutputs(CTraceLog& trace, int errorsAsked, const int* popup, const int* sound,
                                const int* printing, const int* real, const int* simple) {
    trace.Print(u"iEnableGetStatusErr = %d\n", errorsAsked);
    trace.Print(u"*pbPopup = %d\n", *popup);
    trace.Print(u"*pbSoundPlay = %d\n", *sound);
    trace.Print(u"*bPrinting = %d\n", *printing);
    trace.Print(u"*pnRealStatusNo = %d\n", *real);
    trace.Print(u"*pnSimpleStatusNo = %d\n", *simple);
}

// The row of the substitute status table that applies.
const SubstituteRow& ChooseSubstitute(const MonitorBuffer& buffer, int errorsAsked) {
    const bool channel = buffer.dwStatusChannelNo != 0 && buffer.dwStatusChannelHandle != 0;
    for (const SubstituteRow& row : kSubstituteStatus) {
        if (row.bChannel != channel) {
            continue;
        }
        bool applies = false;
        switch (row.when) {
        case SubstituteWhen::Offline:
            applies = CStatusInfo::CheckPrinterOffline(buffer.m_strPrinterName.c_str()) != 0;
            break;
        case SubstituteWhen::ErrorsAsked:
            applies = errorsAsked > 0;
            break;
        case SubstituteWhen::OtherDevice:
            applies = ReadComStatus(buffer.m_strPrinterName.c_str(), buffer.m_strPortName.c_str()) ==
                      COMSTATUS_OTHER_DEVICE;
            break;
        case SubstituteWhen::Always:
            applies = true;
            break;
        }
        if (applies) {
            return row;
        }
    }
    return kSubstituteStatus[std::size(kSubstituteStatus) - 1];
}

} // namespace

IKW_POLL_PATH int UseMonitoredPrinter(MonitorBuffer* pBuffer) {
    CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    if (pBuffer == nullptr) {
        return info.IsEnablePrnInfo();
    }
    const MonitorBuffer& b = *pBuffer;
    if (info.m_strPrinterName == b.m_strPrinterName && info.m_strDriverName == b.m_strDriverName &&
        info.m_strPortName == b.m_strPortName && info.m_strModelID == b.m_strModelID &&
        SameText(b.m_strDatFileName, info.m_strProfileName) &&
        SameText(b.m_strResourceName, info.m_strResourceName)) {
        return info.IsEnablePrnInfo();
    }
    return info.SetPrinterInformation(b.m_strPrinterName.c_str(), b.m_strDriverName.c_str(),
                                      b.m_strPortName.c_str(), b.m_strModelID.c_str(), b.GetDatFileName(),
                                      b.GetResourceName(), nullptr);
}

BOOL IsPrintingPortFile(const void* pJobData, DWORD* pJobId) {
    CDataBlockReader reader;
    // The export is given no byte count: the block's own size counts, with every header check.
    if (!reader.Load(pJobData, CDataBlockReader::kSizeUnknown) || !reader.HasFlag(JOBREQ_FLAG_PORTFILE)) {
        return FALSE;
    }
    for (DWORD i = 0; i < reader.GetEntryCount(); ++i) {
        DWORD size = 0;
        DWORD type = 0;
        if (reader.GetEntryInfo(i, &size, &type) != 1 || type != JOBREQ_ENTRY_JOBID) {
            continue;
        }
        DWORD jobId = 0;
        if (!reader.GetEntryNumber(i, &jobId)) {
            jobId = 0;
        }
        if (pJobId != nullptr) {
            *pJobId = jobId;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL WaitForPrintingCompletion(LPCWSTR printerName, LPCWSTR portName, DWORD jobId) {
    CTraceLog trace(u"WaitForPrintingCompletion");
    trace.Print(u"JobID : %08x\n", static_cast<unsigned>(jobId));
    CProgressMeter meter;
    if (meter.Initialize(printerName, portName) == -1) {
        return FALSE;
    }
    // Every wait reason is cleared by the meter itself: nobody answers a question here.
    meter.SetParameter(2, static_cast<DWORD_PTR>(-1));
    meter.AddPMJob(jobId, 0);
    return TRUE;
}

namespace {

// Finds the printer's status channel and opens it into the buffer: 0 opened, 1 not (traced).
// The channel id found is given back through `pdwStatusChannelNo` also when opening it fails.
int OpenStatusChannel(MonitorBuffer* buffer, CTwApi& twapi, CTraceLog& trace, DWORD* pdwStatusChannelNo) {
    LPCWSTR name = nullptr;
    const int kind = ChannelName(*buffer, &name);
    CTwApiChannel channel(kind, name, 0, TW_MODE_COMMAND);
    if (!channel.IsEnable() || channel.GetName() == nullptr) {
        trace.Print(u"PrGetChannel : error : channel is disable\n");
        return 1;
    }
    DWORD channelId = 0;
    for (int i = 0;; ++i) {
        const DWORD id = CTwApiChannel::EnumStatusChannel(i);
        if (id == 0) {
            break;
        }
        if (channel.SelectChannel(id, TW_MODE_STATUS) > 0) {
            channelId = id;
            break;
        }
    }
    if (channelId == 0) {
        trace.Print(u"PrGetChannel : error : 0 == dwStatusChannelNo\n");
        return 1;
    }
    if (pdwStatusChannelNo != nullptr) {
        *pdwStatusChannelNo = channelId;
    }
    const WORD mode = channel.GetSelectedMode();
    const int handle = twapi.TWOpenChannel(kind, name, channelId);
    if (handle <= 0) {
        if (handle == 0) {
            // 0 is no channel: hand it back rather than keep it.
            twapi.TWCloseChannel(handle);
        }
        trace.Print(u"PrGetChannel : error : 0 >= (int)dwStatusChannelHandle\n");
        return 1;
    }
    // The buffer is the only owner of an earlier handle: a second call would lose it open.
    if (buffer->dwStatusChannelHandle > 0) {
        twapi.TWCloseChannel(buffer->dwStatusChannelHandle);
    }
    buffer->dwStatusChannelNo = channelId;
    buffer->wStatusChannelMode = mode;
    buffer->dwStatusChannelHandle = handle;
    trace.Print(u"dwStatusChannelNo = %#x, wStatusChannelMode = %#x, dwStatusChannelHandle = %d\n",
                static_cast<unsigned>(channelId), static_cast<unsigned>(mode), handle);
    return 0;
}

} // namespace

int PrMonitoringStart(HWND hMonWnd, LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName,
                      LPCWSTR ModelID, LPCWSTR DatFileName, LPCWSTR ResourceName, const void* pJobData) {
    CTraceLog trace(u"PrMonitoringStart");
    trace.Print(u"hMonWnd = %p\n", static_cast<void*>(hMonWnd));
    trace.Print(u"PrinterName = %s\n", PrinterName != nullptr ? PrinterName : u"(null)");
    trace.Print(u"DriverName = %s\n", DriverName != nullptr ? DriverName : u"(null)");
    trace.Print(u"PortName = %s\n", PortName != nullptr ? PortName : u"(null)");
    trace.Print(u"ModelID = %s\n", ModelID != nullptr ? ModelID : u"(null)");
    trace.Print(u"DatFileName = %s\n", DatFileName != nullptr ? DatFileName : u"(null)");
    trace.Print(u"ResourceName = %s\n", ResourceName != nullptr ? ResourceName : u"(null)");

    CMonitorContext* context = GetMonitorContext();
    const int state = context->m_BaseInfo.SetPrinterInformation(PrinterName, DriverName, PortName, ModelID,
                                                                DatFileName, ResourceName, nullptr);
    DWORD jobId = 0;
    if (pJobData != nullptr && IsPrintingPortFile(pJobData, &jobId)) {
        // The job is followed by the progress agent; names the context refused reach nobody.
        if (state >= 0) {
            WaitForPrintingCompletion(context->m_BaseInfo.m_strPrinterName.c_str(),
                                      context->m_BaseInfo.m_strPortName.c_str(), jobId);
        }
        return 1;
    }
    CTwApi twapi;
    if (!twapi.IsEnable()) {
        return 1;
    }
    // Keeps the library loaded between the monitoring exports, whatever the printer's state.
    twapi.AddMonitoringRef();
    if (state < 0) {
        trace.Print(u"PrMonitoringStart() Exit\n");
        return 1;
    }
    if (context->m_pMonitorBuffer != nullptr) {
        trace.Print(u"PrMonitoringStart() Exit\n");
        return 0;
    }
    const CBaseInfo& info = context->m_BaseInfo;
    auto* buffer = new (std::nothrow)
        MonitorBuffer(hMonWnd, info.m_strPrinterName.c_str(), info.m_strDriverName.c_str(),
                      info.m_strPortName.c_str(), info.m_strModelID.c_str(), DatFileName, ResourceName);
    if (buffer == nullptr) {
        return 1;
    }
    context->m_pMonitorBuffer = buffer;
    trace.Print(u"PrMonitoringStart() Exit\n");
    return 0;
}

int PrGetChannel(DWORD* pdwStatusChannelNo) {
    CTraceLog trace(u"PrGetChannel");
    if (pdwStatusChannelNo != nullptr) {
        *pdwStatusChannelNo = 0;
    }
    MonitorBuffer* buffer = Buffer();
    if (buffer == nullptr) {
        trace.Print(u"PrGetChannel : error : NULL == pMonitorBuffer\n");
        return 1;
    }
    if (UseMonitoredPrinter(buffer) < 0) {
        trace.Print(u"PrGetChannel : error : printerinfo is disable\n");
        return 1;
    }
    CTwApi twapi;
    if (!twapi.IsEnable()) {
        trace.Print(u"PrGetChannel : error : twapi is disable\n");
        return 1;
    }
    return OpenStatusChannel(buffer, twapi, trace, pdwStatusChannelNo);
}

int PrCheckModelID() {
    CTraceLog trace(u"PrCheckModelID");
    MonitorBuffer* buffer = Buffer();
    if (buffer == nullptr) {
        trace.Print(u"PrCheckModelID : error : NULL == pMonitorBuffer\n");
        return 0;
    }
    if (UseMonitoredPrinter(buffer) < 0) {
        trace.Print(u"PrCheckModelID : error : 0 > pBaseInfo->IsEnablePrnInfo()\n");
        return 0;
    }
    CTwApi twapi;
    if (!twapi.IsEnable()) {
        trace.Print(u"PrCheckModelID : error : twapi is disable\n");
        return 0;
    }
    LPCWSTR name = nullptr;
    const int kind = ChannelName(*buffer, &name);
    const std::u16string deviceId = twapi.TWGetDeviceID(kind, name);
    std::u16string model;
    if (!GetDeviceIdModel(deviceId, &model)) {
        trace.Print(u"PrCheckModelID : error : no model in the device ID\n");
        return 0;
    }
    trace.Print(u"Model = %s, ModelID = %s\n", model.c_str(), buffer->m_strModelID.c_str());
    return ikw::EqualNoCase(model, buffer->m_strModelID) ? 1 : 2;
}

int PrGetTimerValue(DWORD dwStatusChannelNo, int* pbNetwork) {
    CTraceLog trace(u"PrGetTimerValue");
    trace.Print(u"dwStatusChannelNo = %#x\n", static_cast<unsigned>(dwStatusChannelNo));
    MonitorBuffer* buffer = Buffer();
    if (buffer == nullptr || UseMonitoredPrinter(buffer) < 0) {
        return -1;
    }
    // Without a channel found yet the channel is looked for now: its kind sets the interval.
    if (dwStatusChannelNo == 0 && buffer->dwStatusChannelHandle == 0) {
        CTwApi twapi;
        if (twapi.IsEnable()) {
            OpenStatusChannel(buffer, twapi, trace, nullptr);
        }
    }
    WORD mode = buffer->wStatusChannelMode;
    if (dwStatusChannelNo != 0 && mode == 0) {
        CTwApiChannel channel(TW_NAME_PRINTER, buffer->m_strPrinterName.c_str());
        if (!channel.IsEnable() || channel.GetName() == nullptr ||
            channel.SelectChannel(dwStatusChannelNo, TW_MODE_STATUS) <= 0) {
            return -1;
        }
        mode = channel.GetSelectedMode();
    }
    const bool network = (mode & TW_MODE_NETWORK) != 0;
    if (pbNetwork != nullptr) {
        *pbNetwork = network ? 1 : 0;
    }
    const std::u16string key = u"Software\\NORVA\\IKW3\\Driver\\" + buffer->m_strDriverName;
    const std::u16string value =
        CDatReader().GetPrivateRegString(buffer->m_strPrinterName.c_str(), key.c_str(),
                                         network ? u"NetworkMonitoringTimer" : u"LocalMonitoringTimer");
    if (!value.empty()) {
        int seconds = 0;
        // A value that does not start with a positive number is no interval.
        if (!ParseDecimal(std::u16string_view(value).substr(0, value.find(u',')), &seconds) || seconds <= 0) {
            trace.Print(u"PrGetTimerValue : error : %s\n", value.c_str());
            return -1;
        }
        return seconds;
    }
    const std::u16string& resourceName = GetMonitorContext()->m_BaseInfo.m_strResourceName;
    HMODULE resources = resourceName.empty() ? nullptr : LoadLibraryW(resourceName.c_str());
    if (resources == nullptr) {
        trace.Print(u"PrGetTimerValue : error : resource library\n");
        return -1;
    }
    WCHAR text[261] = {};
    LoadStringW(resources, 1340, text, 260);
    FreeLibrary(resources);
    int seconds = 0;
    ParseDecimal(text, &seconds);
    // A network printer is asked less often by default.
    return network ? seconds * 3 : seconds;
}

IKW_POLL_PATH int PrGetStatus(int iEnableGetStatusErr, int* pbPopup, int* pbSoundPlay, int* bPrinting,
                              int* pnRealStatusNo, int* pnSimpleStatusNo) {
    CTraceLog trace(u"PrGetStatus");
    int* const outputs[] = {pbPopup, pbSoundPlay, bPrinting, pnRealStatusNo, pnSimpleStatusNo};
    for (int* output : outputs) {
        if (output == nullptr) {
            trace.Print(u"PrGetStatus : error : NULL output\n");
            for (int* other : outputs) {
                if (other != nullptr) {
                    *other = 0;
                }
            }
            return -1;
        }
    }
    MonitorBuffer* buffer = Buffer();
    const auto refuse = [&](LPCWSTR reason) {
        trace.Print(reason);
        for (int* output : outputs) {
            *output = 0;
        }
        return -1;
    };
    if (buffer == nullptr) {
        return refuse(u"PrGetStatus : error : NULL == pMonitorBuffer\n");
    }
    if (UseMonitoredPrinter(buffer) < 0) {
        return refuse(u"PrGetStatus : error : 0 > pBaseInfo->IsEnablePrnInfo()\n");
    }
    CTwApi twapi;
    if (!twapi.IsEnable()) {
        return refuse(u"PrGetStatus : error : twapi is disable\n");
    }
    CMonitorContext* context = GetMonitorContext();
    LPCWSTR printer = buffer->m_strPrinterName.c_str();
    LPCWSTR port = buffer->m_strPortName.c_str();
    // The model's defaults decide the notifications while the user's key cannot be had.
    LPCWSTR model = context->m_BaseInfo.m_strModelID.c_str();
    LPCWSTR profile = context->m_BaseInfo.m_strProfileName.c_str();

    CStatusInfo statusInfo;
    statusInfo.SetTroubleFile(NullIfEmpty(context->m_BaseInfo.m_strProfileName));
    *pbSoundPlay = 0;
    *pbPopup = 0;
    *bPrinting = 0;
    *pnRealStatusNo = 0;

    int code = kFailed;
    // A reply of the usual size is read into this buffer; a larger one gets one of its own.
    char fixedReply[kFixedReplySize + 1];
    std::unique_ptr<char[]> ownReply;
    char* reply = nullptr;
    int size = 0;
    [&] {
        // A printer that did not answer while the channel was first opened is looked for again
        // on every poll, so the first poll after it answers reads it.
        if ((buffer->dwStatusChannelNo == 0 || buffer->dwStatusChannelHandle == 0) &&
            OpenStatusChannel(buffer, twapi, trace, nullptr) != 0) {
            code = kFailed;
            return;
        }
        const int first = twapi.TWGetStatus(buffer->dwStatusChannelHandle, nullptr, &size);
        if (first == 0 || first == -17 || (first < 0 && first != TW_SIZE_GIVEN)) {
            code = first == 0 ? kNoStatus : first == -17 ? kStatusFailure : kFailed;
            return;
        }
        if (first > 0) {
            size = first;
        }
        if (size <= 0 || size > kMaxReplySize) {
            code = kFailed;
            return;
        }
        // One byte more than the reply, zeroed, so that no reader runs past it.
        if (size <= kFixedReplySize) {
            std::memset(fixedReply, 0, static_cast<std::size_t>(size) + 1);
            reply = fixedReply;
        } else {
            ownReply.reset(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]());
            if (!ownReply) {
                code = kStatusFailure;
                return;
            }
            reply = ownReply.get();
        }
        int given = size;
        const int second = twapi.TWGetStatus(buffer->dwStatusChannelHandle, reply, &given);
        if (second <= 0) {
            code = second == 0 ? kNoStatus : second == -17 ? kStatusFailure : kFailed;
            return;
        }
        size = second < size ? second : size;
        code = 1;
    }();

    if (code == 1) {
        trace.DumpStatusReply(reply, size);
        CStatusInfo::FillEnvironment(buffer->m_statusEnvironment);
        CPrinterStatus* status = statusInfo.CreateStatusObject(
            buffer->m_statusEnvironment, buffer->dwStatusChannelNo, reply, size, 0, FALSE, FALSE);
        if (status == nullptr) {
            trace.Print(u"ERROR!! : NULL == pStatus\n");
            code = kFailed;
        } else if (status->GetStatusInfo().StatusNo == STATUS_NO_COMM_ERROR ||
                   status->GetStatusInfo().StatusNo == STATUS_NO_COMM_ERROR2) {
            DeleteStatusObject(status);
            trace.Print(u"PrGetStatus : ERROR!! : CStatusInfo::COMMUNICATION_ERROR\n");
            code = kFailed;
        } else {
            // The printer's key is found and opened once for the values the poll writes and reads.
            CStatusTargetKey target(printer, port, TRUE);
            WritePrinterStatus(target, reply, static_cast<DWORD>(size), buffer->dwStatusChannelNo);
            WriteComStatus(target, COMSTATUS_STORED);
            ownReply.reset();
            *pnRealStatusNo = status->GetStatusInfo().StatusNo;
            *pnSimpleStatusNo = status->GetStatusInfo().SimpleStatusNo;
            const int notifyNo = status->GetStatusInfo().NotifyNo;
            *bPrinting = status->GetPrintingState();
            DeleteStatusObject(status);
            // While a job prints, an unchanged busy status is not announced again.
            if (*bPrinting == 1 && *pnSimpleStatusNo == 13 &&
                *pnRealStatusNo == context->m_nLastRealStatusNo) {
                *pbPopup = 0;
                *pbSoundPlay = 0;
            } else {
                context->m_nLastRealStatusNo = *pnRealStatusNo;
                GetNotifySetting(target, notifyNo, pbSoundPlay, pbPopup, model, profile);
            }
            trace.Print(u"PrGetStatus() : Success\n");
            TraceOutputs(trace, iEnableGetStatusErr, pbPopup, pbSoundPlay, bPrinting, pnRealStatusNo,
                         pnSimpleStatusNo);
            return 1;
        }
    }

    trace.Print(u"PrGetStatus : error : %d\n", code);
    ownReply.reset();
    if (code == kNoStatus) {
        return 0;
    }
    if (code == kStatusFailure) {
        return -1;
    }
    const SubstituteRow& row = ChooseSubstitute(*buffer, iEnableGetStatusErr);
    // Only a row that writes "ComStatus" makes the printer's key again when it went missing.
    CStatusTargetKey target(printer, port, row.nComStatus >= 0 ? TRUE : FALSE);
    if (row.nComStatus >= 0) {
        WriteComStatus(target, static_cast<DWORD>(row.nComStatus));
    }
    CPrinterStatus* status =
        statusInfo.CreateStatusObject(buffer->dwStatusChannelNo, nullptr, 0, row.nStatusNo, FALSE, FALSE);
    if (status == nullptr) {
        trace.Print(u"PrGetStatus() : Error : status object == NULL\n");
        return -1;
    }
    *pnSimpleStatusNo = status->GetStatusInfo().SimpleStatusNo;
    const int notifyNo = status->GetStatusInfo().NotifyNo;
    DeleteStatusObject(status);
    GetNotifySetting(target, notifyNo, pbSoundPlay, pbPopup, model, profile);
    trace.Print(u"PrGetStatus() : Error\n");
    TraceOutputs(trace, iEnableGetStatusErr, pbPopup, pbSoundPlay, bPrinting, pnRealStatusNo,
                 pnSimpleStatusNo);
    return 1;
}

int PrMonitoringEnd() {
    CTraceLog trace(u"PrMonitoringEnd");
    CTwApi twapi;
    if (!twapi.IsEnable()) {
        trace.Print(u"PrMonitoringEnd : error : twapi is disable\n");
        return 1;
    }
    twapi.ReleaseMonitoringRef();
    CMonitorContext* context = GetMonitorContext();
    if (context->m_pMonitorBuffer != nullptr) {
        if (context->m_pMonitorBuffer->dwStatusChannelHandle > 0) {
            twapi.TWCloseChannel(context->m_pMonitorBuffer->dwStatusChannelHandle);
        }
        delete context->m_pMonitorBuffer;
        context->m_pMonitorBuffer = nullptr;
    }
    return 0;
}
