<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Korvana</name>
    <message>
        <source>未能保存本机更改，请重试：%@</source>
        <translation>Could not save the local changes. Please try again: %@</translation>
    </message>
    <message>
        <source>未能保存本机状态，请重试：%@</source>
        <translation>Could not save the local status. Please try again: %@</translation>
    </message>
    <message>
        <source>镜头 %@ 尚未同步：%@</source>
        <translation>Shot %@ is not synced yet: %@</translation>
    </message>
    <message>
        <source>镜头 %@ 只同步了一部分，未发送：%@</source>
        <translation>Shot %@ was only partly synced. Not sent: %@</translation>
    </message>
    <message>
        <source>镜头 %@ 的参考图找不到了，已跳过：%@</source>
        <translation>A reference image of shot %@ can no longer be found and was skipped: %@</translation>
    </message>
    <message>
        <source>镜头拉取失败：%@</source>
        <translation>Could not load the shots: %@</translation>
    </message>
    <message>
        <source>镜头追赶失败：%@</source>
        <translation>Could not catch up on the shots: %@</translation>
    </message>
    <message>
        <source>镜头删除失败：%@</source>
        <translation>Could not delete the shot: %@</translation>
    </message>
    <message>
        <source>恢复镜头失败：%@</source>
        <translation>Could not restore the shot: %@</translation>
    </message>
    <message>
        <source>场景时段</source>
        <translation>Time of day</translation>
    </message>
    <message>
        <source>拍摄场景</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>实拍记录</source>
        <translation>On-set notes</translation>
    </message>
    <message>
        <source>参考图</source>
        <translation>Reference images</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>自定义列</source>
        <translation>Custom columns</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
</context>
</TS>
