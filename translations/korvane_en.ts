<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AssemblyState</name>
    <message>
        <source>已识别控制台帧长: </source>
        <translation>Console frame length learned: </translation>
    </message>
    <message>
        <source> 字节</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source>已与控制台帧同步</source>
        <translation>In step with the console&apos;s frames</translation>
    </message>
    <message>
        <source>与控制台帧失去同步，暂停发布，保持上一个时钟</source>
        <translation>Lost step with the console&apos;s frames: publishing paused, holding the last clock</translation>
    </message>
    <message>
        <source>控制台校验字节不再成立: </source>
        <translation>Console check byte no longer holds: </translation>
    </message>
    <message>
        <source>已识别控制台校验字节: </source>
        <translation>Console check byte learned: </translation>
    </message>
</context>
<context>
    <name>BackupPortDialog</name>
    <message>
        <source>备用串口设置</source>
        <translation>Backup port settings</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>备用串口:</source>
        <translation>Backup port:</translation>
    </message>
    <message>
        <source>当前输入:</source>
        <translation>Input on air:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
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
    <message>
        <source>输入</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>另一串口已发布</source>
        <translation>already on air from the other port</translation>
    </message>
    <message>
        <source>该串口未在播出</source>
        <translation>this port is not on air</translation>
    </message>
    <message>
        <source>主</source>
        <translation>main</translation>
    </message>
    <message>
        <source>备</source>
        <translation>backup</translation>
    </message>
</context>
<context>
    <name>CaptureFile</name>
    <message>
        <source>无法读取 </source>
        <translation>Cannot read </translation>
    </message>
</context>
<context>
    <name>CaptureFormat</name>
    <message>
        <source>不是串口录制文件（第一行应以 KORVANE-CAPTURE 开头）</source>
        <translation>not a serial recording (the first line must start with KORVANE-CAPTURE)</translation>
    </message>
    <message>
        <source>不支持的录制文件版本: </source>
        <translation>unsupported recording version: </translation>
    </message>
    <message>
        <source>录制文件头不完整</source>
        <translation>recording header incomplete</translation>
    </message>
    <message>
        <source>录制文件头无法读取: </source>
        <translation>recording header unreadable: </translation>
    </message>
    <message>
        <source>不完整（文件在写入时中断）: </source>
        <translation> incomplete (the file was cut off while being written): </translation>
    </message>
    <message>
        <source>时间超出范围: </source>
        <translation> time out of range: </translation>
    </message>
    <message>
        <source>无法读取: </source>
        <translation> unreadable: </translation>
    </message>
    <message>
        <source>第 {1} 行</source>
        <translation>line {1}</translation>
    </message>
</context>
<context>
    <name>CheckByte</name>
    <message>
        <source>末字节为前面各字节之和</source>
        <translation>last byte is the sum of the bytes before it</translation>
    </message>
    <message>
        <source>末字节为前面各字节的异或</source>
        <translation>last byte is the XOR of the bytes before it</translation>
    </message>
    <message>
        <source>末字节为前面各字节之和的补码</source>
        <translation>last byte is the negated sum of the bytes before it</translation>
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
    <name>Console</name>
    <message>
        <source>控制台</source>
        <translation>web console</translation>
    </message>
    <message>
        <source>连接中</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>时钟</source>
        <translation>Clock</translation>
    </message>
    <message>
        <source>播出</source>
        <translation>On air</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>无数据</source>
        <translation>No data</translation>
    </message>
    <message>
        <source>帧锁定</source>
        <translation>Frame lock</translation>
    </message>
    <message>
        <source>串口输入</source>
        <translation>Serial input</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Outputs</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>设置与操作</source>
        <translation>Settings and actions</translation>
    </message>
    <message>
        <source>修改需要控制令牌；没有令牌时本页只读。</source>
        <translation>Changes need the control token; without it this page is read-only.</translation>
    </message>
    <message>
        <source>控制令牌</source>
        <translation>Control token</translation>
    </message>
    <message>
        <source>读取设置</source>
        <translation>Load settings</translation>
    </message>
    <message>
        <source>重新连接串口</source>
        <translation>Reconnect serial port</translation>
    </message>
    <message>
        <source>开始录制</source>
        <translation>Start recording</translation>
    </message>
    <message>
        <source>停止录制</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>下载最近录制</source>
        <translation>Download last recording</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>重连次数</source>
        <translation>Reconnects</translation>
    </message>
    <message>
        <source>上次收到字节</source>
        <translation>Since last byte</translation>
    </message>
    <message>
        <source>上次有效帧</source>
        <translation>Since last valid frame</translation>
    </message>
    <message>
        <source>已解析帧</source>
        <translation>Frames decoded</translation>
    </message>
    <message>
        <source>解析失败</source>
        <translation>Decode failures</translation>
    </message>
    <message>
        <source>扣留帧</source>
        <translation>Frames held back</translation>
    </message>
    <message>
        <source>读取次数</source>
        <translation>Reads</translation>
    </message>
    <message>
        <source>字节数</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Check byte</translation>
    </message>
    <message>
        <source>输出文件</source>
        <translation>Output file</translation>
    </message>
    <message>
        <source>Web服务</source>
        <translation>Web service</translation>
    </message>
    <message>
        <source>推送目标</source>
        <translation>Push target</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>过期</source>
        <translation>Stale</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>连接中断</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>无法连接</source>
        <translation>Unreachable</translation>
    </message>
    <message>
        <source>已设置（只能在配置文件中修改）</source>
        <translation>Set (can only be changed in the settings file)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>保存中…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>已保存</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>设置已读取</source>
        <translation>Settings loaded</translation>
    </message>
    <message>
        <source>已请求重新连接串口</source>
        <translation>Serial port reconnect requested</translation>
    </message>
    <message>
        <source>已开始录制</source>
        <translation>Recording started</translation>
    </message>
    <message>
        <source>已停止录制</source>
        <translation>Recording stopped</translation>
    </message>
    <message>
        <source>已下载</source>
        <translation>Downloaded</translation>
    </message>
</context>
<context>
    <name>ConsoleLineQueue</name>
    <message>
        <source>日志输出拥塞，已丢弃 </source>
        <translation>Log output congested: dropped </translation>
    </message>
    <message>
        <source> 行</source>
        <translation> line(s)</translation>
    </message>
</context>
<context>
    <name>ControlToken</name>
    <message>
        <source>控制令牌</source>
        <translation>control token</translation>
    </message>
</context>
<context>
    <name>DelayControl</name>
    <message>
        <source>延时已设置: 全部 {1}</source>
        <translation>Delay set: all ways out {1}</translation>
    </message>
    <message>
        <source>没有名为 {1} 的输出</source>
        <translation>No way out named {1}</translation>
    </message>
    <message>
        <source>延时已设置: {1} {2}</source>
        <translation>Delay set: {1} {2}</translation>
    </message>
</context>
<context>
    <name>DelayRequest</name>
    <message>
        <source>请求内容不是有效的 JSON</source>
        <translation>The request body is not valid JSON</translation>
    </message>
    <message>
        <source>请求内容必须是一个 JSON 对象</source>
        <translation>The request body must be a JSON object</translation>
    </message>
    <message>
        <source>成员 target 必须是输出的名称</source>
        <translation>The member target must be the name of a way out</translation>
    </message>
    <message>
        <source>成员 nudge_frames 必须是整数帧数</source>
        <translation>The member nudge_frames must be a whole number of frames</translation>
    </message>
    <message>
        <source>延时与 nudge_frames 只能设置其一</source>
        <translation>Set either a delay or nudge_frames, not both</translation>
    </message>
    <message>
        <source>成员 nudge_frames 不能为 0</source>
        <translation>The member nudge_frames must not be 0</translation>
    </message>
    <message>
        <source>缺少 delay_ms、delay 或 nudge_frames</source>
        <translation>delay_ms, delay or nudge_frames is missing</translation>
    </message>
</context>
<context>
    <name>DelaySetting</name>
    <message>
        <source>延时超出范围: {1} ms (0 到 {2} ms)</source>
        <translation>Delay out of range: {1} ms (0 to {2} ms)</translation>
    </message>
    <message>
        <source>延时格式无效: &quot;{1}&quot; (例: 1.5s, 72f@25)</source>
        <translation>Delay not understood: &quot;{1}&quot; (for example 1.5s, 72f@25)</translation>
    </message>
    <message>
        <source>延时超出范围: {1} (最长 {2}s)</source>
        <translation>Delay out of range: {1} (at most {2}s)</translation>
    </message>
    <message>
        <source>delay_ms 与 delay 只能设置其一</source>
        <translation>Set either delay_ms or delay, not both</translation>
    </message>
    <message>
        <source>成员 delay_ms 必须是整数 (毫秒)</source>
        <translation>The member delay_ms must be a whole number (milliseconds)</translation>
    </message>
    <message>
        <source>成员 delay 必须是文字 (例: 1.5s, 72f@25)</source>
        <translation>The member delay must be text (for example 1.5s, 72f@25)</translation>
    </message>
</context>
<context>
    <name>DelaySettingsDialog</name>
    <message>
        <source>延时设置</source>
        <translation>Delay settings</translation>
    </message>
    <message>
        <source>全部输出:</source>
        <translation>All ways out:</translation>
    </message>
    <message>
        <source>无延时</source>
        <translation>no delay</translation>
    </message>
    <message>
        <source>同全部输出</source>
        <translation>as all ways out</translation>
    </message>
    <message>
        <source>+1 帧</source>
        <translation>+1 frame</translation>
    </message>
    <message>
        <source>−1 帧</source>
        <translation>−1 frame</translation>
    </message>
    <message>
        <source>毫秒 (2400)、秒 (1.5s) 或帧 (72f@25)</source>
        <translation>milliseconds (2400), seconds (1.5s) or frames (72f@25)</translation>
    </message>
</context>
<context>
    <name>Engine</name>
    <message>
        <source>无法开始录制串口数据: </source>
        <translation>Starting the serial recording failed: </translation>
    </message>
    <message>
        <source>开始录制串口数据: </source>
        <translation>Recording serial data: </translation>
    </message>
    <message>
        <source>解析数据数组: </source>
        <translation>Data groups: </translation>
    </message>
    <message>
        <source>数据不合理: </source>
        <translation>Implausible data: </translation>
    </message>
    <message>
        <source>解析结果 - 单节时间: </source>
        <translation>Decoded - game clock: </translation>
    </message>
    <message>
        <source>, 进攻时间: </source>
        <translation>, shot clock: </translation>
    </message>
    <message>
        <source>输出时间 - 单节时间: </source>
        <translation>Output - game clock: </translation>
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
        <source>单节时间</source>
        <translation>Game clock</translation>
    </message>
    <message>
        <source>进攻时间</source>
        <translation>Shot clock</translation>
    </message>
    <message>
        <source>跑秒时间</source>
        <translation>Running time</translation>
    </message>
    <message>
        <source>数据解析失败: </source>
        <translation>Decoding the data failed: </translation>
    </message>
    <message>
        <source>解析错误: </source>
        <translation>Decode error: </translation>
    </message>
    <message>
        <source>尝试连接串口: </source>
        <translation>Connecting serial port: </translation>
    </message>
    <message>
        <source>连接串口 </source>
        <translation>Connecting serial port </translation>
    </message>
    <message>
        <source> 失败: </source>
        <translation> failed: </translation>
    </message>
    <message>
        <source>提示: 将当前用户加入 dialout 组并重新登录</source>
        <translation>Hint: add this user to the dialout group and log in again</translation>
    </message>
    <message>
        <source>成功连接到串口 </source>
        <translation>Connected to serial port </translation>
    </message>
    <message>
        <source>加载配置时出错: </source>
        <translation>Loading the settings failed: </translation>
    </message>
    <message>
        <source>Web服务已停止</source>
        <translation>Web service stopped</translation>
    </message>
    <message>
        <source>停止Web服务时出错: </source>
        <translation>Stopping the web service failed: </translation>
    </message>
    <message>
        <source>尝试连接备用串口: </source>
        <translation>Connecting backup port: </translation>
    </message>
    <message>
        <source>连接备用串口 {1} 失败: </source>
        <translation>Connecting backup port {1} failed: </translation>
    </message>
    <message>
        <source>成功连接到备用串口 </source>
        <translation>Connected to backup port </translation>
    </message>
    <message>
        <source>备用串口读取失败: </source>
        <translation>Reading the backup port failed: </translation>
    </message>
</context>
<context>
    <name>EngineEvents</name>
    <message>
        <source>事件流不可用: </source>
        <translation>Event stream unavailable: </translation>
    </message>
</context>
<context>
    <name>FailureThrottle</name>
    <message>
        <source>（重复 </source>
        <translation> (repeated </translation>
    </message>
    <message>
        <source> 次）</source>
        <translation> times)</translation>
    </message>
</context>
<context>
    <name>FileReplace</name>
    <message>
        <source>无法替换输出文件</source>
        <translation>Cannot replace the output file</translation>
    </message>
    <message>
        <source>无法创建临时文件</source>
        <translation>Cannot create the temporary file</translation>
    </message>
    <message>
        <source>无法写入临时文件</source>
        <translation>Cannot write the temporary file</translation>
    </message>
</context>
<context>
    <name>FrameDecoder</name>
    <message>
        <source>不是十六进制数: </source>
        <translation>not a hexadecimal number: </translation>
    </message>
    <message>
        <source>十六进制数过大: </source>
        <translation>hexadecimal number too large: </translation>
    </message>
    <message>
        <source>数据格式不正确，至少需要6组数据，当前只有{1}组</source>
        <translation>bad data format: at least 6 groups needed, got {1}</translation>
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
    <name>HeadlessRunner</name>
    <message>
        <source>Web服务异常结束，程序退出</source>
        <translation>The web service ended unexpectedly: exiting</translation>
    </message>
    <message>
        <source>串口仍无法打开，继续重试: </source>
        <translation>The serial port still cannot be opened, retrying: </translation>
    </message>
</context>
<context>
    <name>HeldBackLog</name>
    <message>
        <source>跳过积压的旧帧: </source>
        <translation>Skipped stale backlogged frame: </translation>
    </message>
    <message>
        <source>丢弃不完整数据: </source>
        <translation>Dropped incomplete data: </translation>
    </message>
    <message>
        <source>未发布（{1}）: </source>
        <translation>Held back ({1}): </translation>
    </message>
</context>
<context>
    <name>HexText</name>
    <message>
        <source> …（共 </source>
        <translation> … (</translation>
    </message>
    <message>
        <source> 字节）</source>
        <translation> bytes in all)</translation>
    </message>
</context>
<context>
    <name>HoldReason</name>
    <message>
        <source>帧长尚未确定</source>
        <translation>frame length not known yet</translation>
    </message>
    <message>
        <source>不完整</source>
        <translation>incomplete</translation>
    </message>
    <message>
        <source>帧边界无法确认</source>
        <translation>frame boundary not confirmed</translation>
    </message>
    <message>
        <source>积压的旧帧</source>
        <translation>stale backlogged frame</translation>
    </message>
    <message>
        <source>时钟或帧头跳变，待确认</source>
        <translation>clock or frame start jumped, awaiting confirmation</translation>
    </message>
    <message>
        <source>正在重新寻找帧边界</source>
        <translation>looking for the frame boundary again</translation>
    </message>
    <message>
        <source>校验字节不符</source>
        <translation>check byte mismatch</translation>
    </message>
</context>
<context>
    <name>HostLookup</name>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>: 没有地址</source>
        <translation>: no address</translation>
    </message>
</context>
<context>
    <name>HttpListenSocket</name>
    <message>
        <source>inet_pton: 无效的地址 </source>
        <translation>inet_pton: not a valid address </translation>
    </message>
</context>
<context>
    <name>HttpProbe</name>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>: 名称服务器无应答</source>
        <translation>: no answer from the name server</translation>
    </message>
    <message>
        <source>连接失败: </source>
        <translation>Connection failed: </translation>
    </message>
    <message>
        <source>连接成功: </source>
        <translation>Connected: </translation>
    </message>
</context>
<context>
    <name>HttpPushTarget</name>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>: 名称服务器无应答</source>
        <translation>: no answer from the name server</translation>
    </message>
</context>
<context>
    <name>HttpRequestHandler</name>
    <message>
        <source>获取到的时间数据: quarter=</source>
        <translation>Time data read: quarter=</translation>
    </message>
    <message>
        <source>生成的JSON响应: </source>
        <translation>JSON answer: </translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>处理请求时出错: </source>
        <translation>Handling a request failed: </translation>
    </message>
</context>
<context>
    <name>HttpServer</name>
    <message>
        <source>内部错误</source>
        <translation>internal error</translation>
    </message>
    <message>
        <source>没有可用的监听套接字</source>
        <translation>no listening socket available</translation>
    </message>
    <message>
        <source>接管监听套接字</source>
        <translation>taking over the listening socket</translation>
    </message>
    <message>
        <source>等待套接字 (poll)</source>
        <translation>waiting on sockets (poll)</translation>
    </message>
    <message>
        <source>处理连接时出错: </source>
        <translation>Handling a connection failed: </translation>
    </message>
    <message>
        <source>接受连接时出错: </source>
        <translation>Accepting a connection failed: </translation>
    </message>
    <message>
        <source>接受连接 (accept)</source>
        <translation>accepting a connection (accept)</translation>
    </message>
    <message>
        <source>事件流客户端未读取数据，已断开</source>
        <translation>Event stream client read nothing: disconnected</translation>
    </message>
    <message>
        <source>事件流已满，已断开来自 {1} 的最早一个事件流</source>
        <translation>Event streams full: closed the oldest stream from {1}</translation>
    </message>
</context>
<context>
    <name>HttpService</name>
    <message>
        <source>服务线程已在运行</source>
        <translation>the service thread is already running</translation>
    </message>
    <message>
        <source>无法创建服务线程: </source>
        <translation>cannot create the service thread: </translation>
    </message>
    <message>
        <source>Web服务线程启动，监听端口 </source>
        <translation>Web service thread started, listening on port </translation>
    </message>
    <message>
        <source>正在启动HTTP服务器...</source>
        <translation>Starting the HTTP server...</translation>
    </message>
    <message>
        <source>内部错误</source>
        <translation>internal error</translation>
    </message>
    <message>
        <source>服务线程</source>
        <translation>service thread</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>HTTP服务器已停止</source>
        <translation>HTTP server stopped</translation>
    </message>
    <message>
        <source>错误: 服务器异常: </source>
        <translation>Error: server failure: </translation>
    </message>
    <message>
        <source>异常位置: </source>
        <translation>Failed at: </translation>
    </message>
    <message>
        <source>服务器配置: host=</source>
        <translation>Server settings: host=</translation>
    </message>
</context>
<context>
    <name>InputMerge</name>
    <message>
        <source>读取失败</source>
        <translation>read failed</translation>
    </message>
    <message>
        <source>帧同步丢失</source>
        <translation>lost step</translation>
    </message>
    <message>
        <source>无数据</source>
        <translation>no data</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>normal</translation>
    </message>
</context>
<context>
    <name>InputSwitch</name>
    <message>
        <source>主备串口数据不一致: 主 {1}，备 {2}</source>
        <translation>Main and backup ports disagree: main {1}, backup {2}</translation>
    </message>
    <message>
        <source>已切换到备用串口: {1}（主串口: {2}）</source>
        <translation>Switched to the backup port: {1} (main port: {2})</translation>
    </message>
    <message>
        <source>已切回主串口: {1}</source>
        <translation>Switched back to the main port: {1}</translation>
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
        <source>延时设置…</source>
        <translation>Delay settings…</translation>
    </message>
    <message>
        <source>延时设置已更新: 全部输出 </source>
        <translation>Delay settings updated: all ways out </translation>
    </message>
    <message>
        <source>打开延时设置时出错: </source>
        <translation>Opening the delay settings failed: </translation>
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
    <message>
        <source>备用串口设置…</source>
        <translation>Backup port settings…</translation>
    </message>
    <message>
        <source>主串口 (未设置备用串口)</source>
        <translation>Main port (no backup port set)</translation>
    </message>
    <message>
        <source>主串口</source>
        <translation>Main port</translation>
    </message>
    <message>
        <source>备用串口</source>
        <translation>Backup port</translation>
    </message>
    <message>
        <source>当前输入: %1</source>
        <translation>Input on air: %1</translation>
    </message>
    <message>
        <source>备用串口已停用</source>
        <translation>Backup port turned off</translation>
    </message>
    <message>
        <source>备用串口设置已更新: </source>
        <translation>Backup port settings updated: </translation>
    </message>
    <message>
        <source>打开备用串口设置时出错: </source>
        <translation>Opening the backup port settings failed: </translation>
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
    <name>LineTemplate</name>
    <message>
        <source>未知的字段 </source>
        <translation>unknown field </translation>
    </message>
    <message>
        <source>第{1}个字符的 } 没有对应的 {</source>
        <translation>character {1}: } without a matching {</translation>
    </message>
    <message>
        <source>第{1}个字符的 { 没有结束的 }</source>
        <translation>character {1}: { without a closing }</translation>
    </message>
    <message>
        <source>{{1}} 的宽度必须是1到{2}的整数</source>
        <translation>{{1}}: the width must be a whole number from 1 to {2}</translation>
    </message>
</context>
<context>
    <name>LogDetail</name>
    <message>
        <source>读取 #</source>
        <translation>Read #</translation>
    </message>
    <message>
        <source>解析数据数组: </source>
        <translation>Data groups: </translation>
    </message>
    <message>
        <source>解析结果 - </source>
        <translation>Decoded - </translation>
    </message>
    <message>
        <source>输出时间 - </source>
        <translation>Output - </translation>
    </message>
    <message>
        <source>获取到的时间数据: </source>
        <translation>Time data read: </translation>
    </message>
    <message>
        <source>生成的JSON响应: </source>
        <translation>JSON answer: </translation>
    </message>
</context>
<context>
    <name>LogFormat</name>
    <message>
        <source>时间: </source>
        <translation>Time: </translation>
    </message>
    <message>
        <source>原始数据: </source>
        <translation>Raw data: </translation>
    </message>
    <message>
        <source>解析结果: </source>
        <translation>Decoded: </translation>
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
        <translation>Network</translation>
    </message>
    <message>
        <source>不带网口设备</source>
        <translation>Serial</translation>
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
    <name>MqttBrokerUrl</name>
    <message>
        <source>MQTT地址必须以 mqtt:// 或 mqtts:// 开头</source>
        <translation>the MQTT URL must start with mqtt:// or mqtts://</translation>
    </message>
    <message>
        <source>MQTT地址不能带路径</source>
        <translation>the MQTT URL cannot have a path</translation>
    </message>
    <message>
        <source>MQTT地址里不能写用户名或密码，请用 user 和 password_file</source>
        <translation>the MQTT URL cannot hold a user name or password: use user and password_file</translation>
    </message>
    <message>
        <source>MQTT地址的IPv6地址缺少 ]</source>
        <translation>the MQTT URL&apos;s IPv6 address lacks ]</translation>
    </message>
    <message>
        <source>MQTT地址的 ] 后只能跟 :端口</source>
        <translation>in the MQTT URL only :port may follow ]</translation>
    </message>
    <message>
        <source>MQTT地址的端口为空</source>
        <translation>the MQTT URL&apos;s port is empty</translation>
    </message>
    <message>
        <source>MQTT地址缺少主机名</source>
        <translation>the MQTT URL lacks a host name</translation>
    </message>
    <message>
        <source>MQTT地址的主机名含有空白</source>
        <translation>the MQTT URL&apos;s host name contains white space</translation>
    </message>
    <message>
        <source>MQTT地址的端口无效: </source>
        <translation>the MQTT URL&apos;s port is not valid: </translation>
    </message>
    <message>
        <source>MQTT地址的端口超出范围: </source>
        <translation>the MQTT URL&apos;s port is out of range: </translation>
    </message>
</context>
<context>
    <name>MqttLink</name>
    <message>
        <source>MQTT设置中的 password 不会被使用: 请用 password_file 或环境变量 KORVANE_MQTT_PASSWORD</source>
        <translation>The MQTT settings&apos; password is not used: use password_file or the environment variable KORVANE_MQTT_PASSWORD</translation>
    </message>
    <message>
        <source>MQTT设置无效: </source>
        <translation>MQTT settings not valid: </translation>
    </message>
</context>
<context>
    <name>MqttProbe</name>
    <message>
        <source>代理服务器无应答</source>
        <translation>no answer from the broker</translation>
    </message>
    <message>
        <source>连接已关闭</source>
        <translation>connection closed</translation>
    </message>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>: 名称服务器无应答</source>
        <translation>: no answer from the name server</translation>
    </message>
    <message>
        <source>连接失败: </source>
        <translation>Connection failed: </translation>
    </message>
    <message>
        <source>已连接，但无法确认发布权限: </source>
        <translation>Connected, but publishing could not be confirmed: </translation>
    </message>
    <message>
        <source>连接成功: </source>
        <translation>Connected: </translation>
    </message>
</context>
<context>
    <name>MqttPublisher</name>
    <message>
        <source>代理服务器无应答</source>
        <translation>no answer from the broker</translation>
    </message>
    <message>
        <source>代理服务器</source>
        <translation>the broker acknowledged no message within </translation>
    </message>
    <message>
        <source>秒内未确认消息</source>
        <translation> s</translation>
    </message>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>: 名称服务器无应答</source>
        <translation>: no answer from the name server</translation>
    </message>
    <message>
        <source>MQTT已连接: </source>
        <translation>MQTT connected: </translation>
    </message>
    <message>
        <source>MQTT连接失败: </source>
        <translation>MQTT connection failed: </translation>
    </message>
    <message>
        <source>MQTT连接断开: </source>
        <translation>MQTT connection lost: </translation>
    </message>
    <message>
        <source>MQTT消息已丢弃: </source>
        <translation>MQTT message dropped: </translation>
    </message>
</context>
<context>
    <name>MqttRefusal</name>
    <message>
        <source>代理服务器不支持该协议版本</source>
        <translation>the broker does not support this protocol version</translation>
    </message>
    <message>
        <source>代理服务器拒绝了客户端ID</source>
        <translation>the broker refused the client ID</translation>
    </message>
    <message>
        <source>代理服务器暂不可用</source>
        <translation>the broker is unavailable for now</translation>
    </message>
    <message>
        <source>用户名或密码错误</source>
        <translation>wrong user name or password</translation>
    </message>
    <message>
        <source>未获授权</source>
        <translation>not authorised</translation>
    </message>
    <message>
        <source>代理服务器拒绝连接 (代码 </source>
        <translation>the broker refused the connection (code </translation>
    </message>
</context>
<context>
    <name>MqttSession</name>
    <message>
        <source>TLS握手失败 (对方不是TLS服务，或证书无法验证)</source>
        <translation>TLS handshake failed (the peer is not a TLS service, or its certificate cannot be verified)</translation>
    </message>
    <message>
        <source>连接被对方关闭</source>
        <translation>connection closed by the peer</translation>
    </message>
    <message>
        <source>无法创建MQTT客户端</source>
        <translation>cannot create the MQTT client</translation>
    </message>
    <message>
        <source>此版本的MQTT客户端不支持TLS, 无法连接 mqtts://</source>
        <translation>this MQTT client has no TLS support: cannot connect to mqtts://</translation>
    </message>
    <message>
        <source>无法使用CA文件 </source>
        <translation>cannot use the CA file </translation>
    </message>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>连接已关闭</source>
        <translation>connection closed</translation>
    </message>
</context>
<context>
    <name>MqttSettings</name>
    <message>
        <source>MQTT设置的成员 </source>
        <translation>MQTT settings member </translation>
    </message>
    <message>
        <source> 类型错误</source>
        <translation> has the wrong type</translation>
    </message>
    <message>
        <source>MQTT设置必须是一个对象</source>
        <translation>the MQTT settings must be an object</translation>
    </message>
    <message>
        <source>MQTT设置缺少 url</source>
        <translation>the MQTT settings lack url</translation>
    </message>
    <message>
        <source>MQTT设置的成员 qos 类型错误</source>
        <translation>MQTT settings member qos has the wrong type</translation>
    </message>
    <message>
        <source>MQTT的QoS只能是0或1: </source>
        <translation>MQTT QoS must be 0 or 1: </translation>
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
    <name>MqttTopics</name>
    <message>
        <source>MQTT主题前缀为空</source>
        <translation>the MQTT topic prefix is empty</translation>
    </message>
    <message>
        <source>MQTT主题前缀不能含有 + 或 #: </source>
        <translation>the MQTT topic prefix cannot contain + or #: </translation>
    </message>
    <message>
        <source>MQTT主题前缀含有空字符</source>
        <translation>the MQTT topic prefix contains a NUL character</translation>
    </message>
    <message>
        <source>MQTT主题前缀不能以 / 开头或结尾: </source>
        <translation>the MQTT topic prefix cannot start or end with /: </translation>
    </message>
</context>
<context>
    <name>ObsProbe</name>
    <message>
        <source>连接失败: </source>
        <translation>Connection failed: </translation>
    </message>
    <message>
        <source>秒内没有应答</source>
        <translation> s without an answer</translation>
    </message>
    <message>
        <source>连接成功: </source>
        <translation>Connected: </translation>
    </message>
    <message>
        <source>已连接，但OBS拒绝了请求: </source>
        <translation>Connected, but OBS refused the request: </translation>
    </message>
</context>
<context>
    <name>ObsSession</name>
    <message>
        <source>OBS要求密码，但没有配置 password_file 或 KORVANE_OBS_PASSWORD</source>
        <translation>OBS asks for a password, but neither password_file nor KORVANE_OBS_PASSWORD is set</translation>
    </message>
    <message>
        <source>对方关闭了连接</source>
        <translation>the peer closed the connection</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
    <message>
        <source>秒内没有应答</source>
        <translation> s without an answer</translation>
    </message>
</context>
<context>
    <name>ObsUnavailable</name>
    <message>
        <source>此版本不含OBS支持 (没有 Qt WebSockets)</source>
        <translation>this build has no OBS support (no Qt WebSockets)</translation>
    </message>
</context>
<context>
    <name>OutgoingConnect</name>
    <message>
        <source>连接已取消</source>
        <translation>connection cancelled</translation>
    </message>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>: 名称服务器无应答</source>
        <translation>: no answer from the name server</translation>
    </message>
    <message>
        <source>没有地址</source>
        <translation>no address</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
</context>
<context>
    <name>OutputFilePublisher</name>
    <message>
        <source>不支持的格式: </source>
        <translation>unsupported format: </translation>
    </message>
    <message>
        <source>输出文件未写完，已放弃: </source>
        <translation>Output file not finished, given up: </translation>
    </message>
    <message>
        <source>数据已输出到 </source>
        <translation>Data written to </translation>
    </message>
    <message>
        <source> 目录，格式: </source>
        <translation> folder, format: </translation>
    </message>
    <message>
        <source>输出数据时出错: </source>
        <translation>Writing the output file failed: </translation>
    </message>
</context>
<context>
    <name>OutputFileWriter</name>
    <message>
        <source>输出路径为空</source>
        <translation>the output folder is empty</translation>
    </message>
    <message>
        <source>无法创建输出目录 &quot;{1}&quot;: </source>
        <translation>cannot create the output folder &quot;{1}&quot;: </translation>
    </message>
</context>
<context>
    <name>Overlay</name>
    <message>
        <source>单节时间</source>
        <translation>Game clock</translation>
    </message>
    <message>
        <source>进攻时间</source>
        <translation>Shot clock</translation>
    </message>
</context>
<context>
    <name>PlausibleReading</name>
    <message>
        <source>单节分钟</source>
        <translation>game clock minutes</translation>
    </message>
    <message>
        <source>单节秒数</source>
        <translation>game clock seconds</translation>
    </message>
    <message>
        <source>跑秒字节</source>
        <translation>running time byte</translation>
    </message>
    <message>
        <source>进攻秒数</source>
        <translation>shot clock seconds</translation>
    </message>
    <message>
        <source> (最大 </source>
        <translation> (at most </translation>
    </message>
</context>
<context>
    <name>PushLink</name>
    <message>
        <source>图形推送设置无效: </source>
        <translation>Graphics push settings not valid: </translation>
    </message>
    <message>
        <source>图形推送连接失败: </source>
        <translation>Graphics push connection failed: </translation>
    </message>
</context>
<context>
    <name>PushReport</name>
    <message>
        <source>图形推送已连接: </source>
        <translation>Graphics push connected: </translation>
    </message>
    <message>
        <source>图形推送连接失败: </source>
        <translation>Graphics push connection failed: </translation>
    </message>
    <message>
        <source>图形推送连接断开: </source>
        <translation>Graphics push connection lost: </translation>
    </message>
    <message>
        <source>图形推送被拒绝: </source>
        <translation>Graphics push refused: </translation>
    </message>
</context>
<context>
    <name>PushSettings</name>
    <message>
        <source>成员 </source>
        <translation>member </translation>
    </message>
    <message>
        <source> 类型错误</source>
        <translation> has the wrong type</translation>
    </message>
    <message>
        <source>成员 fields 必须是一个对象</source>
        <translation>member fields must be an object</translation>
    </message>
    <message>
        <source>fields 的成员 </source>
        <translation>fields member </translation>
    </message>
    <message>
        <source> 必须是文字</source>
        <translation> must be text</translation>
    </message>
    <message>
        <source>缺少 type</source>
        <translation>type missing</translation>
    </message>
    <message>
        <source>未知的类型 </source>
        <translation>unknown type </translation>
    </message>
    <message>
        <source>缺少 name</source>
        <translation>name missing</translation>
    </message>
    <message>
        <source>缺少 host</source>
        <translation>host missing</translation>
    </message>
    <message>
        <source>缺少 port</source>
        <translation>port missing</translation>
    </message>
    <message>
        <source>端口超出范围: </source>
        <translation>port out of range: </translation>
    </message>
    <message>
        <source>缺少 fields</source>
        <translation>fields missing</translation>
    </message>
    <message>
        <source>未知的字段 </source>
        <translation>unknown field </translation>
    </message>
    <message>
        <source>字段 </source>
        <translation>field </translation>
    </message>
    <message>
        <source> 没有目标名</source>
        <translation> has no target name</translation>
    </message>
    <message>
        <source>缺少 line</source>
        <translation>line missing</translation>
    </message>
    <message>
        <source>line 无效: </source>
        <translation>line not valid: </translation>
    </message>
    <message>
        <source>缺少 url</source>
        <translation>url missing</translation>
    </message>
    <message>
        <source>缺少 input</source>
        <translation>input missing</translation>
    </message>
    <message>
        <source>channel、layer 或 cg_layer 超出范围</source>
        <translation>channel, layer or cg_layer out of range</translation>
    </message>
    <message>
        <source>data 只能是 xml 或 json: </source>
        <translation>data must be xml or json: </translation>
    </message>
    <message>
        <source>url 必须以 http:// 或 https:// 开头</source>
        <translation>url must start with http:// or https://</translation>
    </message>
    <message>
        <source>method 只能是 PUT 或 POST: </source>
        <translation>method must be PUT or POST: </translation>
    </message>
    <message>
        <source>min_interval_ms 不能为负数</source>
        <translation>min_interval_ms cannot be negative</translation>
    </message>
    <message>
        <source>url 必须以 ws:// 或 wss:// 开头</source>
        <translation>url must start with ws:// or wss://</translation>
    </message>
    <message>
        <source>必须是一个数组</source>
        <translation>must be an array</translation>
    </message>
    <message>
        <source>必须是一个对象</source>
        <translation>must be an object</translation>
    </message>
    <message>
        <source>第{1}项</source>
        <translation>item {1}</translation>
    </message>
    <message>
        <source>成员 args 必须是一个数组</source>
        <translation>member args must be an array</translation>
    </message>
    <message>
        <source>args 的每一项必须是文字</source>
        <translation>each item of args must be text</translation>
    </message>
    <message>
        <source>变量名只能由字母、数字、_ 和 - 组成: </source>
        <translation>a variable name may hold only letters, digits, _ and -: </translation>
    </message>
    <message>
        <source>缺少 address</source>
        <translation>address missing</translation>
    </message>
    <message>
        <source>address 必须以 / 开头</source>
        <translation>address must start with /</translation>
    </message>
    <message>
        <source>address 无效: </source>
        <translation>address not valid: </translation>
    </message>
    <message>
        <source>args 最多 {1} 项</source>
        <translation>args may have at most {1} items</translation>
    </message>
    <message>
        <source>args 第{1}项无效: </source>
        <translation>args item {1} not valid: </translation>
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
    <message>
        <source>每行一个: {game_ms}</source>
        <translation>one a line: {game_ms}</translation>
    </message>
    <message>
        <source>OSC地址:</source>
        <translation>OSC address:</translation>
    </message>
    <message>
        <source>参数:</source>
        <translation>Arguments:</translation>
    </message>
</context>
<context>
    <name>PushTarget</name>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
    <message>
        <source>秒内没有应答</source>
        <translation> s without an answer</translation>
    </message>
    <message>
        <source>无法解析主机名 </source>
        <translation>Cannot resolve host name </translation>
    </message>
    <message>
        <source>: 名称服务器无应答</source>
        <translation>: no answer from the name server</translation>
    </message>
    <message>
        <source>对方关闭了连接</source>
        <translation>the peer closed the connection</translation>
    </message>
    <message>
        <source>应答过长</source>
        <translation>answer too long</translation>
    </message>
</context>
<context>
    <name>PushTargetProbe</name>
    <message>
        <source>设置无效: </source>
        <translation>Settings not valid: </translation>
    </message>
</context>
<context>
    <name>SecretFile</name>
    <message>
        <source>无法读取</source>
        <translation>Cannot read the </translation>
    </message>
    <message>
        <source>密码文件: </source>
        <translation> password file: </translation>
    </message>
    <message>
        <source>密码文件可被其他用户读取，请设为仅所有者可读 (chmod 600): </source>
        <translation>The password file can be read by other users; make it readable by its owner only (chmod 600): </translation>
    </message>
</context>
<context>
    <name>SerialCapture</name>
    <message>
        <source>无法创建录制文件 &quot;{1}&quot;: </source>
        <translation>cannot create the recording &quot;{1}&quot;: </translation>
    </message>
    <message>
        <source>无法写入录制文件 &quot;{1}&quot;: </source>
        <translation>cannot write the recording &quot;{1}&quot;: </translation>
    </message>
    <message>
        <source>录制串口数据出错，已停止录制: </source>
        <translation>Recording serial data failed, recording stopped: </translation>
    </message>
    <message>
        <source>: 写入跟不上（积压超过 {1} KB）</source>
        <translation>: writing cannot keep up (backlog over {1} KB)</translation>
    </message>
    <message>
        <source>录制串口数据未写完，已放弃: {1}（{2} 段数据未写入）</source>
        <translation>Serial recording not finished, given up: {1} ({2} chunks not written)</translation>
    </message>
    <message>
        <source>已停止录制串口数据: {1}（{2} 段数据）</source>
        <translation>Serial recording stopped: {1} ({2} chunks)</translation>
    </message>
</context>
<context>
    <name>SerialPortLock</name>
    <message>
        <source>串口已被其他程序锁定: 锁文件 </source>
        <translation>The serial port is locked by another program: lock file </translation>
    </message>
    <message>
        <source> 属于进程 </source>
        <translation> belongs to process </translation>
    </message>
    <message>
        <source>（锁文件 </source>
        <translation> (lock file </translation>
    </message>
    <message>
        <source>，其进程 </source>
        <translation>, whose process </translation>
    </message>
    <message>
        <source> 已不在运行，但本用户无法删除该文件</source>
        <translation> is no longer running, but this user cannot remove the file</translation>
    </message>
    <message>
        <source>）</source>
        <translation>)</translation>
    </message>
</context>
<context>
    <name>SerialReader</name>
    <message>
        <source>无法启动串口读取线程</source>
        <translation>cannot start the serial reading thread</translation>
    </message>
    <message>
        <source>串口读取线程已启动</source>
        <translation>Serial reading thread started</translation>
    </message>
    <message>
        <source>串口已 </source>
        <translation>No data from the serial port for </translation>
    </message>
    <message>
        <source> 秒无数据</source>
        <translation> s</translation>
    </message>
    <message>
        <source>读取 #</source>
        <translation>Read #</translation>
    </message>
    <message>
        <source>: 原始数据(</source>
        <translation>: raw data (</translation>
    </message>
    <message>
        <source>字节): </source>
        <translation> bytes): </translation>
    </message>
    <message>
        <source>串口数据已恢复</source>
        <translation>Serial data is back</translation>
    </message>
    <message>
        <source>读取串口数据时出错: </source>
        <translation>Reading serial data failed: </translation>
    </message>
    <message>
        <source>串口读取线程已结束，共读取 </source>
        <translation>Serial reading thread ended after </translation>
    </message>
    <message>
        <source> 次数据</source>
        <translation> reads</translation>
    </message>
</context>
<context>
    <name>SerialReconnect</name>
    <message>
        <source>串口已重新连接: </source>
        <translation>Serial port reconnected: </translation>
    </message>
    <message>
        <source> (原 </source>
        <translation> (was </translation>
    </message>
    <message>
        <source>重新连接串口 </source>
        <translation>Reconnecting serial port </translation>
    </message>
    <message>
        <source> 失败，每秒重试: </source>
        <translation> failed, retrying every second: </translation>
    </message>
    <message>
        <source>串口仍无法重新连接，继续重试: </source>
        <translation>The serial port still cannot be reconnected, retrying: </translation>
    </message>
</context>
<context>
    <name>SettingsDocument</name>
    <message>
        <source>设置中含有无效的文字编码: </source>
        <translation>the settings hold text that is not valid UTF-8: </translation>
    </message>
    <message>
        <source>文件以 UTF-8 字节顺序标记 (BOM) 开头，不是有效的 JSON</source>
        <translation>the file starts with a UTF-8 byte-order mark (BOM): not valid JSON</translation>
    </message>
    <message>
        <source>不是有效的 JSON: </source>
        <translation>not valid JSON: </translation>
    </message>
    <message>
        <source>内容不是 JSON 对象</source>
        <translation>the content is not a JSON object</translation>
    </message>
    <message>
        <source>不是十进制整数: &apos;</source>
        <translation>not a decimal integer: &apos;</translation>
    </message>
    <message>
        <source>整数超出范围: &apos;</source>
        <translation>integer out of range: &apos;</translation>
    </message>
    <message>
        <source>嵌套超过 {1} 层，不是有效的设置文件</source>
        <translation>nested deeper than {1} levels: not a valid settings file</translation>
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
    <message>
        <source>备用串口应为文本: </source>
        <translation>the backup port should be text: </translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>无法读取 </source>
        <translation>cannot read </translation>
    </message>
    <message>
        <source>无法写入 </source>
        <translation>cannot write </translation>
    </message>
</context>
<context>
    <name>SettingsMemberCheck</name>
    <message>
        <source>设置项 {1} 必须是{2}</source>
        <translation>setting {1} must be {2}</translation>
    </message>
    <message>
        <source>控制令牌文件只能在配置文件中修改</source>
        <translation>the control token file can only be changed in the settings file</translation>
    </message>
    <message>
        <source>未知的设置项: </source>
        <translation>unknown setting: </translation>
    </message>
    <message>
        <source>文字</source>
        <translation>text</translation>
    </message>
    <message>
        <source> true 或 false</source>
        <translation>true or false</translation>
    </message>
    <message>
        <source>整数</source>
        <translation>a whole number</translation>
    </message>
</context>
<context>
    <name>SocketTargetProbe</name>
    <message>
        <source>连接失败: </source>
        <translation>Connection failed: </translation>
    </message>
    <message>
        <source>地址已解析: </source>
        <translation>Address resolved: </translation>
    </message>
    <message>
        <source> (UDP不确认收到)</source>
        <translation> (UDP does not confirm receipt)</translation>
    </message>
    <message>
        <source>连接成功: </source>
        <translation>Connected: </translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>sending failed</translation>
    </message>
    <message>
        <source>对方关闭了连接</source>
        <translation>the peer closed the connection</translation>
    </message>
    <message>
        <source>已连接，但对方拒绝了请求: </source>
        <translation>Connected, but the peer refused the request: </translation>
    </message>
    <message>
        <source>秒内没有应答</source>
        <translation> s without an answer</translation>
    </message>
</context>
<context>
    <name>TcpLineAddress</name>
    <message>
        <source>网络地址必须以 tcp:// 开头</source>
        <translation>the network address must start with tcp://</translation>
    </message>
    <message>
        <source>网络地址不能带路径</source>
        <translation>the network address cannot have a path</translation>
    </message>
    <message>
        <source>网络地址里不能写用户名或密码</source>
        <translation>the network address cannot hold a user name or password</translation>
    </message>
    <message>
        <source>网络地址的IPv6地址缺少 ]</source>
        <translation>the network address&apos;s IPv6 address lacks ]</translation>
    </message>
    <message>
        <source>网络地址的 [ ] 里只能写IPv6地址</source>
        <translation>only an IPv6 address may go inside [ ] in the network address</translation>
    </message>
    <message>
        <source>网络地址的 ] 后只能跟 :端口</source>
        <translation>in the network address only :port may follow ]</translation>
    </message>
    <message>
        <source>网络地址的IPv6地址要写在 [ ] 里，如 tcp://[::1]:4001</source>
        <translation>the network address&apos;s IPv6 address goes inside [ ], as in tcp://[::1]:4001</translation>
    </message>
    <message>
        <source>网络地址缺少主机名</source>
        <translation>the network address lacks a host name</translation>
    </message>
    <message>
        <source>网络地址的主机名含有空白</source>
        <translation>the network address&apos;s host name contains white space</translation>
    </message>
    <message>
        <source>网络地址缺少端口，应为 tcp://主机:端口</source>
        <translation>the network address lacks a port: write tcp://host:port</translation>
    </message>
    <message>
        <source>网络地址的端口无效: </source>
        <translation>the network address&apos;s port is not valid: </translation>
    </message>
    <message>
        <source>网络地址的端口超出范围: </source>
        <translation>the network address&apos;s port is out of range: </translation>
    </message>
</context>
<context>
    <name>TcpLineSource</name>
    <message>
        <source>网络连接未打开</source>
        <translation>the network connection is not open</translation>
    </message>
    <message>
        <source>对方关闭了连接</source>
        <translation>the peer closed the connection</translation>
    </message>
</context>
<context>
    <name>WebBindSettings</name>
    <message>
        <source>无效的Web服务监听地址: </source>
        <translation>not a valid address for the web service to listen on: </translation>
    </message>
</context>
<context>
    <name>WebControl</name>
    <message>
        <source>缺少控制令牌</source>
        <translation>no control token</translation>
    </message>
    <message>
        <source>控制令牌错误</source>
        <translation>wrong control token</translation>
    </message>
    <message>
        <source>控制请求被拒绝: {1}（来自 {2}）</source>
        <translation>Control request refused: {1} (from {2})</translation>
    </message>
    <message>
        <source>设置已通过网页修改: {1}（来自 {2}）</source>
        <translation>Setting changed from the web: {1} (from {2})</translation>
    </message>
    <message>
        <source>串口已通过网页重新连接（来自 {1}）</source>
        <translation>Serial port reconnected from the web (from {1})</translation>
    </message>
    <message>
        <source>没有录制文件</source>
        <translation>no recording</translation>
    </message>
    <message>
        <source>无法读取录制文件: </source>
        <translation>cannot read the recording: </translation>
    </message>
    <message>
        <source>控制请求被拒绝: 不是本机的页面或名称（Host: {1}，Origin: {2}，来自 {3}）</source>
        <translation>Control request refused: not a page or name of this computer (Host: {1}, Origin: {2}, from {3})</translation>
    </message>
</context>
<context>
    <name>WebServiceControl</name>
    <message>
        <source>端口格式错误</source>
        <translation>bad port format</translation>
    </message>
    <message>
        <source>不是十进制整数: &apos;</source>
        <translation>not a decimal integer: &apos;</translation>
    </message>
    <message>
        <source>尝试在端口 </source>
        <translation>Starting the web service on port </translation>
    </message>
    <message>
        <source> 启动Web服务...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>端口超出范围</source>
        <translation>port out of range</translation>
    </message>
    <message>
        <source>端口必须在 1 到 65535 之间: </source>
        <translation>the port must be from 1 to 65535: </translation>
    </message>
    <message>
        <source>=== 开始启动Web服务 ===</source>
        <translation>=== Starting the web service ===</translation>
    </message>
    <message>
        <source>端口 </source>
        <translation>Port </translation>
    </message>
    <message>
        <source> 已被占用</source>
        <translation> is in use</translation>
    </message>
    <message>
        <source>错误: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>本机IP地址: </source>
        <translation>This computer&apos;s IP address: </translation>
    </message>
    <message>
        <source> 被占用或无法访问</source>
        <translation> is in use or cannot be reached</translation>
    </message>
    <message>
        <source>线程启动失败</source>
        <translation>the thread failed to start</translation>
    </message>
    <message>
        <source>Web服务线程已启动</source>
        <translation>Web service thread started</translation>
    </message>
    <message>
        <source>Web服务已启动，访问地址: </source>
        <translation>Web service started, address: </translation>
    </message>
    <message>
        <source>启动Web服务时出错: </source>
        <translation>Starting the web service failed: </translation>
    </message>
    <message>
        <source>启动Web服务时出错: 内部错误: </source>
        <translation>Starting the web service failed: internal error: </translation>
    </message>
</context>
</TS>
