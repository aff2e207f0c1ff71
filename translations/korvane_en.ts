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
