/*
 * Takes a service through its whole life, from creation to deletion, using programs copied from
 * the stage, then checks rights and states that a program sets for itself. The order of the first
 * test matters: each refused call is made in the very state that must refuse it, such as a second
 * start while the service runs. The second test runs without administrator rights and never
 * creates a service. Error codes are read right after the call that set them, before another call
 * can replace them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/service.h"

namespace {

constexpr const char16_t* kService = u"XDHPM_JK_CRSZ5_94";

// Asks anew on each call. The status starts zeroed, so a failed query gives 0, which is none of
// the service states.
DWORD State(SC_HANDLE service) {
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    return status.dwCurrentState;
}

TEST(Service, InstalledStartedStoppedAndDeleted) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_ADMIN", "1");
    root.CopyFromStage("C:\\Program Files\\IKW\\ikwsrv.exe");
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    EXPECT_EQ(OpenServiceW(scm, kService, SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

    SC_HANDLE service = CreateServiceW(scm, kService, u"Progress agent", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       u"\"C:\\Program Files\\IKW\\ikwsrv.exe\" /service", nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    // The same name in lower case: names are compared without regard to case, so this counts as a
    // duplicate.
    EXPECT_EQ(CreateServiceW(scm, u"xdhpm_jk_crsz5_94", nullptr, SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"x.exe",
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
    EXPECT_EQ(State(service), SERVICE_STOPPED);

    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    // Another handle, as the system opens it, sees the same state.
    SC_HANDLE query = OpenServiceW(scm, kService, SERVICE_QUERY_STATUS);
    EXPECT_EQ(State(query), SERVICE_RUNNING);
    // Refused because the service runs; the same call succeeds below once it has been stopped.
    EXPECT_FALSE(DeleteService(service));

    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    // The stop is complete when the call returns, so no waiting is needed before the next check.
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_TRUE(DeleteService(service));
    EXPECT_TRUE(CloseServiceHandle(query));
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_EQ(OpenServiceW(scm, kService, SERVICE_QUERY_STATUS), nullptr);

    // A service whose program ends on its own is stopped from then on.
    root.CopyFromStage("C:\\Windows\\System32\\ikwrec.exe");
    service = CreateServiceW(scm, u"Short", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\ikwrec.exe",
                             nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    // Looks every 10 ms, 500 times at most, so about five seconds, and leaves as soon as the state
    // changes.
    for (int i = 0; i < 500 && State(service) == SERVICE_RUNNING; ++i) {
        ::usleep(10000);
    }
    EXPECT_EQ(State(service), SERVICE_STOPPED);
    // The log shows that the program did run; a service that never started would read as stopped
    // too.
    EXPECT_NE(root.ReadFile("C:\\ikw-recorder.log"), "");
    CloseServiceHandle(service);
    EXPECT_TRUE(CloseServiceHandle(scm));
}

TEST(Service, AccessAndStatesSetByAProgram) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_ADMIN", "0");
    // The right to create services is refused to a user who is no administrator, while plain
    // connecting is granted below.
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenSCManagerW(u"\\\\OTHERHOST", nullptr, SC_MANAGER_CONNECT), nullptr);

    // No CreateServiceW came before: setting a state is enough for OpenServiceW to find the name.
    ASSERT_TRUE(IkwSetServiceState(kService, SERVICE_RUNNING));
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(scm, kService, SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(State(service), SERVICE_RUNNING);
    ASSERT_TRUE(IkwSetServiceState(kService, SERVICE_STOPPED));
    // The handle was opened before the change and still reports the new state, so the state is
    // looked up on each query and not kept from the open.
    EXPECT_EQ(State(service), SERVICE_STOPPED);
    EXPECT_FALSE(QueryServiceStatus(reinterpret_cast<SC_HANDLE>(scm), nullptr));
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
}

} // namespace
