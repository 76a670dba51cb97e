<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>table</name>
    <message>
        <source>镜号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>%lld 张</source>
        <translation>%lld</translation>
    </message>
    <message>
        <source>上传参考图…</source>
        <translation>Upload Reference Image…</translation>
    </message>
    <message>
        <source>全屏查看</source>
        <translation>View Full Screen</translation>
    </message>
    <message>
        <source>列名</source>
        <translation>Column Name</translation>
    </message>
    <message>
        <source>删除全部参考图</source>
        <translation>Delete All Reference Images</translation>
    </message>
    <message>
        <source>删除此列…</source>
        <translation>Delete Column…</translation>
    </message>
    <message>
        <source>删除这张参考图</source>
        <translation>Delete This Reference Image</translation>
    </message>
    <message>
        <source>场景</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>已选</source>
        <translation>Selected</translation>
    </message>
    <message>
        <source>未选</source>
        <translation>Not Selected</translation>
    </message>
    <message>
        <source>恢复默认名称</source>
        <translation>Restore Default Name</translation>
    </message>
    <message>
        <source>时段</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>未填写画面内容</source>
        <translation>No content</translation>
    </message>
    <message>
        <source>查看镜头卡片</source>
        <translation>Show Shot Card</translation>
    </message>
    <message>
        <source>添加单选列</source>
        <translation>Add Single-Choice Column</translation>
    </message>
    <message>
        <source>添加文本列</source>
        <translation>Add Text Column</translation>
    </message>
    <message>
        <source>空</source>
        <translation>Empty</translation>
    </message>
    <message>
        <source>编辑镜头</source>
        <translation>Edit Shot</translation>
    </message>
    <message>
        <source>输入画面内容…</source>
        <translation>Describe the shot…</translation>
    </message>
    <message>
        <source>重命名…</source>
        <translation>Rename…</translation>
    </message>
    <message>
        <source>镜头 %@</source>
        <translation>Shot %@</translation>
    </message>
    <message>
        <source>隐藏此列</source>
        <translation>Hide Column</translation>
    </message>
    <message>
        <source>隐藏的列里有内容：%@ · 点击显示</source>
        <translation>Hidden columns have content: %@ · Click to show</translation>
    </message>
</context>
</TS>
