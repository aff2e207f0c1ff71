// The port list on Windows through the system's own calls: the ports from the registry's serial
// port map, what Device Manager knows about them from SetupAPI.
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <vector>

#include "timer/serial_port_list.h"
#include "timer/serial_port_text.h"
#include "timer/windows_device_names.h"

namespace {

constexpr std::string_view kDeviceNamespace = "\\\\.\\";

// The device interface class of serial ports (GUID_DEVINTERFACE_COMPORT), and the setup class
// "Ports (COM & LPT)" (GUID_DEVCLASS_PORTS), under which some drivers register their ports
// without the interface. Written out here: their headers define them only in one translation
// unit that includes initguid.h first.
constexpr GUID kComPortInterface{
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
constexpr GUID kPortsClass{
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string narrow(const wchar_t* wide, std::size_t length) {
    if (length == 0)
        return {};
    const int size = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, size, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// A REG_SZ's characters up to its terminating NUL, which the registry may or may not hold.
std::string registry_text(const std::vector<wchar_t>& data, DWORD bytes) {
    const std::size_t chars = std::min<std::size_t>(bytes / sizeof(wchar_t), data.size());
    const auto end =
        std::find(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(chars), L'\0');
    return narrow(data.data(), static_cast<std::size_t>(end - data.begin()));
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port the drivers have made, its data the
// port's name ("COM5"), in the order the registry keeps them.
std::vector<std::string> mapped_port_names() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        std::vector<wchar_t> value_name(256);
        std::vector<wchar_t> data(256);
        DWORD name_chars = static_cast<DWORD>(value_name.size());
        DWORD data_bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, value_name.data(), &name_chars, nullptr,
                                          &type, reinterpret_cast<BYTE*>(data.data()), &data_bytes);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        std::string name = registry_text(data, data_bytes);
        if (!name.empty())
            names.push_back(std::move(name));
    }
    RegCloseKey(key);
    return names;
}

struct DeviceFacts {
    std::string port_name;
    std::string description;
    PortIdentity identity;
};

std::string device_property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    std::vector<wchar_t> data(512);
    DWORD type = 0;
    DWORD bytes = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(
            devices, &device, property, &type, reinterpret_cast<BYTE*>(data.data()),
            static_cast<DWORD>(data.size() * sizeof(wchar_t)), &bytes) ||
        type != REG_SZ)
        return {};
    return registry_text(data, bytes);
}

// The PortName value of the device's hardware key: the COM name the port goes by.
std::string device_port_name(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    std::vector<wchar_t> data(256);
    DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    std::string name;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_SZ)
        name = registry_text(data, bytes);
    RegCloseKey(key);
    return name;
}

// The present devices of one class.
void add_devices(const GUID& guid, DWORD flags, std::vector<DeviceFacts>& found) {
    HDEVINFO devices = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(devices, index, &device))
            break;
        DeviceFacts facts;
        facts.port_name = device_port_name(devices, device);
        if (facts.port_name.empty())
            continue;
        const bool known = std::any_of(found.begin(), found.end(), [&](const DeviceFacts& f) {
            return same_name(f.port_name, facts.port_name);
        });
        if (known)
            continue;
        std::string friendly = device_property(devices, device, SPDRP_FRIENDLYNAME);
        if (friendly.empty())
            friendly = device_property(devices, device, SPDRP_DEVICEDESC);
        facts.description = description_from_friendly_name(friendly, facts.port_name);
        std::vector<wchar_t> id(512);
        DWORD id_chars = 0;
        if (SetupDiGetDeviceInstanceIdW(devices, &device, id.data(), static_cast<DWORD>(id.size()),
                                        &id_chars))
            facts.identity =
                identity_from_device_instance_id(narrow(id.data(), std::wcslen(id.data())));
        found.push_back(std::move(facts));
    }
    SetupDiDestroyDeviceInfoList(devices);
}

std::vector<DeviceFacts> known_devices() {
    std::vector<DeviceFacts> found;
    add_devices(kComPortInterface, DIGCF_DEVICEINTERFACE, found);
    add_devices(kPortsClass, 0, found);
    return found;
}

struct Port {
    std::string name;
    std::string description;
    PortIdentity identity;
};

// The map's ports with what SetupAPI tells about them, then the ports SetupAPI shows that are
// not in the map (a driver that has not written it).
std::vector<Port> system_ports() {
    std::vector<DeviceFacts> devices = known_devices();
    std::vector<Port> ports;
    auto listed = [&](const std::string& name) {
        return std::any_of(ports.begin(), ports.end(),
                           [&](const Port& p) { return same_name(p.name, name); });
    };
    for (const std::string& name : mapped_port_names()) {
        if (listed(name))
            continue;
        Port port{name, {}, {}};
        const auto facts = std::find_if(devices.begin(), devices.end(), [&](const DeviceFacts& f) {
            return same_name(f.port_name, name);
        });
        if (facts != devices.end()) {
            port.description = facts->description;
            port.identity = facts->identity;
        }
        ports.push_back(std::move(port));
    }
    for (const DeviceFacts& facts : devices) {
        if (!listed(facts.port_name))
            ports.push_back({facts.port_name, facts.description, facts.identity});
    }
    return ports;
}

std::string short_name(std::string_view name) {
    if (name.starts_with(kDeviceNamespace))
        name.remove_prefix(kDeviceNamespace.size());
    return std::string(name);
}

const ListedPort* find_by_name(const std::vector<ListedPort>& listed, std::string_view name) {
    if (const ListedPort* port = find_listed_port(listed, name))
        return port;
    // Windows's names know no case: "com5" opens COM5.
    const std::string wanted = short_name(name);
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&](const ListedPort& p) { return same_name(p.name, wanted); });
    return it == listed.end() ? nullptr : &*it;
}

std::wstring widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

}  // namespace

std::vector<std::string> serial_port_entries() {
    std::vector<std::string> entries;
    for (const Port& port : system_ports())
        entries.push_back(serial_port_entry(port.name, port.description));
    return entries;
}

std::vector<ListedPort> listed_serial_ports() {
    std::vector<ListedPort> listed;
    for (Port& port : system_ports()) {
        std::string location = std::string(kDeviceNamespace) + port.name;
        listed.push_back({std::move(port.name), std::move(location), std::move(port.identity)});
    }
    return listed;
}

bool serial_port_present(const std::string& port_name, const std::vector<ListedPort>& listed) {
    if (port_name.empty())
        return false;
    if (find_by_name(listed, port_name))
        return true;
    // A port no list shows (a driver that registers it nowhere) is there if it opens; one that
    // another program holds is there too.
    const std::string path = std::string(kDeviceNamespace) + short_name(port_name);
    HANDLE port = CreateFileW(widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

PortIdentity serial_port_identity(const std::string& port_name) {
    const std::vector<ListedPort> listed = listed_serial_ports();
    const ListedPort* port = find_by_name(listed, port_name);
    return port ? port->identity : PortIdentity{};
}
