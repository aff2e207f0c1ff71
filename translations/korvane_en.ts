<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CaptureDecode</name>
    <message>
        <source>时间(毫秒)</source>
        <translation>Time (ms)</translation>
    </message>
    <message>
        <source>原始数据</source>
        <translation>Raw data</translation>
    </message>
    <message>
        <source>单节时间</source>
        <translation>Game clock</translation>
    </message>
    <message>
        <source>进攻时间</source>
        <translation>Shot clock</translation>
    </message>
    <message>
        <source>单节时间输出</source>
        <translation>Game clock out</translation>
    </message>
    <message>
        <source>进攻时间输出</source>
        <translation>Shot clock out</translation>
    </message>
    <message>
        <source>状态码</source>
        <translation>Status code</translation>
    </message>
    <message>
        <source>间隔码</source>
        <translation>Separator code</translation>
    </message>
    <message>
        <source>解析错误</source>
        <translation>Decode error</translation>
    </message>
    <message>
        <source>未发布原因</source>
        <translation>Held back because</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Event</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>文件路径</source>
        <translation>a file path</translation>
    </message>
    <message>
        <source>取值</source>
        <translation>a value</translation>
    </message>
    <message>
        <source>语言代码</source>
        <translation>a language code</translation>
    </message>
    <message>
        <source>用法: korvane [选项]

不带选项时打开窗口。

选项:
  --headless           不打开窗口，按设置文件运行 (串口、输出文件、Web服务)
  --config PATH        窗口或 --headless 使用的设置文件 (默认 ./config.json)；
                       --headless 时文件必须存在
  --quiet              日志中不写每帧和每个请求的记录 (同设置 &quot;log_detail&quot;: &quot;operator&quot;)
  --capture PATH       --headless 时把串口收到的数据录制到文件 (.kcap)
  --decode PATH        离线解析录制文件，按 CSV 输出会上播的帧，及其余数据未发布的原因
  --device-type TYPE   --decode 使用的设备类型: net (带网口设备) 或 serial (不带网口设备)；
                       默认取录制文件中的设备类型
  --language CODE      窗口、--headless、--help 和 --decode 使用的语言: zh_CN (中文) 或 en
                       (英文)；默认取设置 &quot;language&quot;
  --list-ports         列出串口，每行一个 (&quot;{设备} - {描述}&quot;)
  --version            显示版本
  --help               显示本帮助

退出码: 0 正常结束, 1 启动失败 (或 --decode 的文件不是录制文件), 2 命令行错误
</source>
        <translation>Usage: korvane [options]

Without options, opens the window.

Options:
  --headless           run without a window from the settings file (serial port, output
                       file, web service)
  --config PATH        the settings file of the window or of --headless (default
                       ./config.json); with --headless the file must exist
  --quiet              leave each frame and each request out of the log (as the setting
                       &quot;log_detail&quot;: &quot;operator&quot;)
  --capture PATH       with --headless, record what the serial port receives to a file (.kcap)
  --decode PATH        decode a recording offline: as CSV, the frames that would go on air and
                       why the rest was held back
  --device-type TYPE   the device type for --decode: net (device with a network port) or
                       serial (device without one); default: the recording&apos;s own
  --language CODE      the language of the window, --headless, --help and --decode: zh_CN
                       (Chinese) or en (English); default: the setting &quot;language&quot;
  --list-ports         list the serial ports, one a line (&quot;{device} - {description}&quot;)
  --version            show the version
  --help               show this help

Exit codes: 0 normal end, 1 failed to start (or the --decode file is not a recording),
2 bad command line
</translation>
    </message>
    <message>
        <source>{1} 不能与 {2} 同时使用</source>
        <translation>{1} cannot be used together with {2}</translation>
    </message>
    <message>
        <source>--decode 缺少文件路径</source>
        <translation>--decode needs a file path</translation>
    </message>
    <message>
        <source>{1} 只能给出一次</source>
        <translation>{1} may be given only once</translation>
    </message>
    <message>
        <source>{1} 缺少{2}</source>
        <translation>{1} needs {2}</translation>
    </message>
    <message>
        <source>{1} 的{2}为空</source>
        <translation>{1} has an empty value</translation>
    </message>
    <message>
        <source>未知选项: </source>
        <translation>unknown option: </translation>
    </message>
    <message>
        <source>多余的参数: </source>
        <translation>unexpected argument: </translation>
    </message>
    <message>
        <source>{1} 只能与 {2} 一起使用</source>
        <translation>{1} can only be used with {2}</translation>
    </message>
    <message>
        <source>{1} 不能与 {2} 一起使用</source>
        <translation>{1} cannot be used with {2}</translation>
    </message>
    <message>
        <source>--device-type 只能是 net 或 serial: </source>
        <translation>--device-type must be net or serial: </translation>
    </message>
    <message>
        <source>--language 只能是 {1}: </source>
        <translation>--language must be one of {1}: </translation>
    </message>
</context>
<context>
    <name>Headless</name>
    <message>
        <source>找不到配置文件: </source>
        <translation>settings file not found: </translation>
    </message>
    <message>
        <source>加载配置时出错: </source>
        <translation>Loading the settings failed: </translation>
    </message>
    <message>
        <source>配置加载成功</source>
        <translation>Settings loaded</translation>
    </message>
</context>
<context>
    <name>KorvaneApp</name>
    <message>
        <source>显示/隐藏数据日志</source>
        <translation>Show/hide data log</translation>
    </message>
    <message>
        <source>显示/隐藏测试功能</source>
        <translation>Show/hide test tools</translation>
    </message>
    <message>
        <source>MQTT设置…</source>
        <translation>MQTT settings…</translation>
    </message>
    <message>
        <source>图形推送设置…</source>
        <translation>Graphics push settings…</translation>
    </message>
    <message>
        <source>停止录制串口数据</source>
        <translation>Stop recording serial data</translation>
    </message>
    <message>
        <source>开始录制串口数据</source>
        <translation>Start recording serial data</translation>
    </message>
    <message>
        <source>显示右键菜单时出错: </source>
        <translation>Showing the right-click menu failed: </translation>
    </message>
    <message>
        <source>测试功能已隐藏</source>
        <translation>Test tools hidden</translation>
    </message>
    <message>
        <source>测试功能已显示</source>
        <translation>Test tools shown</translation>
    </message>
    <message>
        <source>切换测试功能时出错: </source>
        <translation>Switching the test tools failed: </translation>
    </message>
    <message>
        <source>启动时自动连接</source>
        <translation>Connect at start-up</translation>
    </message>
    <message>
        <source>已开启启动时自动连接</source>
        <translation>Connect at start-up turned on</translation>
    </message>
    <message>
        <source>已关闭启动时自动连接</source>
        <translation>Connect at start-up turned off</translation>
    </message>
    <message>
        <source>录制串口数据时出错: </source>
        <translation>Recording serial data failed: </translation>
    </message>
    <message>
        <source>测试数据: </source>
        <translation>Test data: </translation>
    </message>
    <message>
        <source>测试数据时出错: </source>
        <translation>Sending test data failed: </translation>
    </message>
    <message>
        <source>模拟数据: </source>
        <translation>Simulated data: </translation>
    </message>
    <message>
        <source>模拟数据时出错: </source>
        <translation>Simulating data failed: </translation>
    </message>
    <message>
        <source>界面语言已切换为</source>
        <translation>Language switched to </translation>
    </message>
    <message>
        <source>切换语言时出错: </source>
        <translation>Switching the language failed: </translation>
    </message>
    <message>
        <source>读取错误: %1</source>
        <translation>Read error: %1</translation>
    </message>
    <message>
        <source>MQTT发布已关闭</source>
        <translation>MQTT publishing turned off</translation>
    </message>
    <message>
        <source>MQTT设置已更新: </source>
        <translation>MQTT settings updated: </translation>
    </message>
    <message>
        <source>打开MQTT设置时出错: </source>
        <translation>Opening the MQTT settings failed: </translation>
    </message>
    <message>
        <source>设置文件中有%1个无法读取的目标，确定后将被移除</source>
        <translation>The settings file has %1 target(s) that cannot be read; they are removed when you press OK</translation>
    </message>
    <message>
        <source>图形推送已关闭</source>
        <translation>Graphics push turned off</translation>
    </message>
    <message>
        <source>图形推送设置已更新: {1}个目标</source>
        <translation>Graphics push settings updated: {1} target(s)</translation>
    </message>
    <message>
        <source>打开图形推送设置时出错: </source>
        <translation>Opening the graphics push settings failed: </translation>
    </message>
    <message>
        <source>已连接到 %1</source>
        <translation>Connected to %1</translation>
    </message>
    <message>
        <source>未检测到串口设备</source>
        <translation>No serial port found</translation>
    </message>
    <message>
        <source>未检测到任何串口设备，请检查设备连接</source>
        <translation>No serial port found; check the console&apos;s cable</translation>
    </message>
    <message>
        <source>找到 %1 个串口</source>
        <translation>%1 serial port(s) found</translation>
    </message>
    <message>
        <source>检测到串口列表: </source>
        <translation>Serial ports found: </translation>
    </message>
    <message>
        <source>列出串口失败: %1</source>
        <translation>Listing serial ports failed: %1</translation>
    </message>
    <message>
        <source>列出串口时出错: </source>
        <translation>Listing serial ports failed: </translation>
    </message>
    <message>
        <source>请选择串口</source>
        <translation>Choose a serial port</translation>
    </message>
    <message>
        <source>未选择串口</source>
        <translation>No serial port chosen</translation>
    </message>
    <message>
        <source>连接失败: %1</source>
        <translation>Connecting failed: %1</translation>
    </message>
    <message>
        <source>连接串口 {1} 失败: </source>
        <translation>Connecting serial port {1} failed: </translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>加载配置时出错: </source>
        <translation>Loading the settings failed: </translation>
    </message>
    <message>
        <source>配置加载成功</source>
        <translation>Settings loaded</translation>
    </message>
    <message>
        <source>保存配置时出错: </source>
        <translation>Saving the settings failed: </translation>
    </message>
    <message>
        <source>配置已保存到 {1}（{2} 无法读取，保持原样）</source>
        <translation>Settings saved to {1} ({2} cannot be read and is left as it is)</translation>
    </message>
    <message>
        <source>已保存其他设置</source>
        <translation>The other settings were saved</translation>
    </message>
    <message>
        <source>配置保存成功</source>
        <translation>Settings saved</translation>
    </message>
    <message>
        <source>配置文件 {1} 无法读取，不会被覆盖；关闭时设置保存到 {2}</source>
        <translation>Settings file {1} cannot be read and will not be overwritten; at close the settings are saved to {2}</translation>
    </message>
    <message>
        <source>无法读取配置文件 %1:
%2

本次使用默认设置运行。原文件保持不变，关闭时设置保存到 %3。
修正原文件后重新启动，即可恢复原来的设置。</source>
        <translation>Cannot read the settings file %1:
%2

This run uses the default settings. The file is left as it is; at close the settings are saved to %3.
Mend the file and start again to get your settings back.</translation>
    </message>
    <message>
        <source>配置文件无法读取</source>
        <translation>Settings file cannot be read</translation>
    </message>
    <message>
        <source>Web服务: 运行中 (端口 %1)</source>
        <translation>Web service: running (port %1)</translation>
    </message>
    <message>
        <source>Web服务: 启动失败</source>
        <translation>Web service: failed to start</translation>
    </message>
    <message>
        <source>启动失败</source>
        <translation>Failed to start</translation>
    </message>
    <message>
        <source>

请尝试更换端口号。</source>
        <translation>

Try another port number.</translation>
    </message>
    <message>
        <source>Web服务: 未启动</source>
        <translation>Web service: not started</translation>
    </message>
    <message>
        <source>Web服务: 已停止</source>
        <translation>Web service: stopped</translation>
    </message>
    <message>
        <source>Web服务未启动，无法复制地址</source>
        <translation>The web service is not running: no address to copy</translation>
    </message>
    <message>
        <source>Web服务地址已复制到剪贴板: </source>
        <translation>Web service address copied to the clipboard: </translation>
    </message>
    <message>
        <source>复制地址时出错: </source>
        <translation>Copying the address failed: </translation>
    </message>
</context>
<context>
    <name>LanguageName</name>
    <message>
        <source>中文</source>
        <translation>English</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>单节时间</source>
        <translation>Game clock</translation>
    </message>
    <message>
        <source>进攻时间</source>
        <translation>Shot clock</translation>
    </message>
    <message>
        <source>单节时间输出</source>
        <translation>Game clock out</translation>
    </message>
    <message>
        <source>进攻时间输出</source>
        <translation>Shot clock out</translation>
    </message>
    <message>
        <source>时间显示</source>
        <translation>Clocks</translation>
    </message>
    <message>
        <source>输出时间</source>
        <translation>Clocks on air</translation>
    </message>
    <message>
        <source>控制中心</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>选择串口:</source>
        <translation>Serial port:</translation>
    </message>
    <message>
        <source>设备类型:</source>
        <translation>Device type:</translation>
    </message>
    <message>
        <source>带网口设备</source>
        <translation>With network port</translation>
    </message>
    <message>
        <source>不带网口设备</source>
        <translation>Without network port</translation>
    </message>
    <message>
        <source>连接串口</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>测试数据</source>
        <translation>Test data</translation>
    </message>
    <message>
        <source>模拟数据</source>
        <translation>Simulate</translation>
    </message>
    <message>
        <source>输出控制</source>
        <translation>Output file</translation>
    </message>
    <message>
        <source>输出格式:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>输出路径:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>输出数据</source>
        <translation>Write file</translation>
    </message>
    <message>
        <source>Web服务</source>
        <translation>Web service</translation>
    </message>
    <message>
        <source>启动Web服务</source>
        <translation>Start web service</translation>
    </message>
    <message>
        <source>Web服务: 未启动</source>
        <translation>Web service: not started</translation>
    </message>
    <message>
        <source>Web服务: 运行中 (端口 %1)</source>
        <translation>Web service: running (port %1)</translation>
    </message>
    <message>
        <source>Web服务: 启动失败</source>
        <translation>Web service: failed to start</translation>
    </message>
    <message>
        <source>Web服务: 已停止</source>
        <translation>Web service: stopped</translation>
    </message>
    <message>
        <source>端口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>访问地址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>复制地址</source>
        <translation>Copy address</translation>
    </message>
    <message>
        <source>备注: vMix等字幕软件获取周期请设置在100毫秒一次</source>
        <translation>Note: set vMix and other title software to poll every 100 ms</translation>
    </message>
    <message>
        <source>数据日志</source>
        <translation>Data log</translation>
    </message>
    <message>
        <source>接收数据</source>
        <translation>Received data</translation>
    </message>
</context>
<context>
    <name>MqttSettingsDialog</name>
    <message>
        <source>MQTT设置</source>
        <translation>MQTT settings</translation>
    </message>
    <message>
        <source>发布到MQTT代理服务器</source>
        <translation>Publish to an MQTT broker</translation>
    </message>
    <message>
        <source>空: 环境变量 KORVANE_MQTT_PASSWORD</source>
        <translation>empty: environment variable KORVANE_MQTT_PASSWORD</translation>
    </message>
    <message>
        <source>保留最新时间 (retain)</source>
        <translation>Keep the latest time (retain)</translation>
    </message>
    <message>
        <source>空: 系统证书 (仅 mqtts://)</source>
        <translation>empty: the system&apos;s certificates (mqtts:// only)</translation>
    </message>
    <message>
        <source>代理地址:</source>
        <translation>Broker URL:</translation>
    </message>
    <message>
        <source>主题前缀:</source>
        <translation>Topic prefix:</translation>
    </message>
    <message>
        <source>客户端ID:</source>
        <translation>Client ID:</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码文件:</source>
        <translation>Password file:</translation>
    </message>
    <message>
        <source>CA文件:</source>
        <translation>CA file:</translation>
    </message>
    <message>
        <source>测试连接</source>
        <translation>Test connection</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
</context>
<context>
    <name>PushSettingsDialog</name>
    <message>
        <source>图形推送设置</source>
        <translation>Graphics push settings</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>空: 默认端口</source>
        <translation>empty: the default port</translation>
    </message>
    <message>
        <source>标题输入的编号、名称或Key</source>
        <translation>the title input&apos;s number, name or key</translation>
    </message>
    <message>
        <source>每行一个: quarter_time=GameClock.Text</source>
        <translation>one a line: quarter_time=GameClock.Text</translation>
    </message>
    <message>
        <source>空: 环境变量 KORVANE_OBS_PASSWORD</source>
        <translation>empty: environment variable KORVANE_OBS_PASSWORD</translation>
    </message>
    <message>
        <source>空: 系统证书 (仅 https://)</source>
        <translation>empty: the system&apos;s certificates (https:// only)</translation>
    </message>
    <message>
        <source>类型:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>名称:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>主机:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>端口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>输入:</source>
        <translation>Input:</translation>
    </message>
    <message>
        <source>字段:</source>
        <translation>Fields:</translation>
    </message>
    <message>
        <source>通道:</source>
        <translation>Channel:</translation>
    </message>
    <message>
        <source>层:</source>
        <translation>Layer:</translation>
    </message>
    <message>
        <source>CG层:</source>
        <translation>CG layer:</translation>
    </message>
    <message>
        <source>数据格式:</source>
        <translation>Data format:</translation>
    </message>
    <message>
        <source>地址:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>密码文件:</source>
        <translation>Password file:</translation>
    </message>
    <message>
        <source>行模板:</source>
        <translation>Line template:</translation>
    </message>
    <message>
        <source>方法:</source>
        <translation>Method:</translation>
    </message>
    <message>
        <source>最小间隔:</source>
        <translation>Minimum interval:</translation>
    </message>
    <message>
        <source>CA文件:</source>
        <translation>CA file:</translation>
    </message>
    <message>
        <source>测试连接</source>
        <translation>Test connection</translation>
    </message>
    <message>
        <source>设置无效: %1: %2</source>
        <translation>Invalid setting: %1: %2</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
</context>
<context>
    <name>SettingsErrors</name>
    <message>
        <source>未知的设备类型</source>
        <translation>unknown device type</translation>
    </message>
    <message>
        <source>未知的输出格式</source>
        <translation>unknown output format</translation>
    </message>
    <message>
        <source>未知的日志详细程度</source>
        <translation>unknown log detail</translation>
    </message>
    <message>
        <source>未知的无数据时输出方式</source>
        <translation>unknown stale output mode</translation>
    </message>
    <message>
        <source>未知的语言</source>
        <translation>unknown language</translation>
    </message>
</context>
</TS>
