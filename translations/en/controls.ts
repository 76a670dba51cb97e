<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>controls</name>
    <message>
        <source>yyyy 年 M 月 d 日</source>
        <translation>MMM d, yyyy</translation>
    </message>
    <message>
        <source>yyyy 年 M 月</source>
        <translation>MMMM yyyy</translation>
    </message>
    <message>
        <source>yyyy 年</source>
        <translation>yyyy</translation>
    </message>
    <message>
        <source>选择年份与月份</source>
        <translation>Choose year and month</translation>
    </message>
    <message>
        <source>今天</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>时</source>
        <translation>HOUR</translation>
    </message>
    <message>
        <source>分</source>
        <translation>MIN</translation>
    </message>
    <message>
        <source>灰</source>
        <translation>Gray</translation>
    </message>
    <message>
        <source>红</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>橙</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>黄</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>绿</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>蓝</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>紫</source>
        <translation>Purple</translation>
    </message>
    <message>
        <source>粉</source>
        <translation>Pink</translation>
    </message>
    <message>
        <source>搜索或新建选项</source>
        <translation>Search or create an option</translation>
    </message>
    <message>
        <source>搜索选项</source>
        <translation>Search options</translation>
    </message>
    <message>
        <source>新建「%@」</source>
        <translation>Create “%@”</translation>
    </message>
    <message>
        <source>没有匹配的选项</source>
        <translation>No matching options</translation>
    </message>
    <message>
        <source>输入名称新建第一个选项</source>
        <translation>Type a name to create the first option</translation>
    </message>
    <message>
        <source>还没有选项</source>
        <translation>No options yet</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>编辑选项…</source>
        <translation>Edit Options…</translation>
    </message>
    <message>
        <source>编辑选项</source>
        <translation>Edit Options</translation>
    </message>
    <message>
        <source>添加选项</source>
        <translation>Add Option</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>选项名称</source>
        <translation>Option name</translation>
    </message>
    <message>
        <source>删除选项（用到它的格子会变成空）</source>
        <translation>Delete option (cells that use it become empty)</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>无法打开浏览器</source>
        <translation>Cannot open a browser</translation>
    </message>
    <message>
        <source>没有可以打开链接的浏览器。链接已复制，可以粘贴到浏览器里打开：%@</source>
        <translation>No browser could be started for the link. It was copied; paste it into a browser to open it: %@</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>最多 %lld 个字，多出的部分没有加入。</source>
        <translation>At most %lld characters; the rest was not added.</translation>
    </message>
    <message>
        <source>%lld 字节</source>
        <translation>%lld bytes</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>%@ 文件</source>
        <translation>%@ File</translation>
    </message>
</context>
</TS>
