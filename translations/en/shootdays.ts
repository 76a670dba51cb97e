<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>shootdays</name>
    <message>
        <source>未填写场景</source>
        <translation>No location</translation>
    </message>
    <message>
        <source>%lld 秒</source>
        <translation>%lld s</translation>
    </message>
    <message>
        <source>%lld 分</source>
        <translation>%lld min</translation>
    </message>
    <message>
        <source>%lld 分 %lld 秒</source>
        <translation>%lld min %lld s</translation>
    </message>
    <message>
        <source>%lld / %lld</source>
        <translation>%lld / %lld</translation>
    </message>
    <message>
        <source>尚未配置天气服务，请手动填写天气。</source>
        <translation>The weather service isn't set up. Please type the weather.</translation>
    </message>
    <message>
        <source>该日期超出 7 天预报范围，请手填天气。</source>
        <translation>This date is beyond the 7-day forecast. Please type the weather.</translation>
    </message>
    <message>
        <source>天气服务返回异常（%@）。</source>
        <translation>The weather service answered with an error (%@).</translation>
    </message>
    <message>
        <source>天气获取失败</source>
        <translation>Couldn't get the weather</translation>
    </message>
    <message>
        <source>拍摄日未能同步：%@</source>
        <translation>A shoot day couldn't be synced: %@</translation>
    </message>
    <message>
        <source>拍摄日未能删除：%@</source>
        <translation>A shoot day couldn't be deleted: %@</translation>
    </message>
    <message>
        <source>拍摄计划</source>
        <translation>Shooting plan</translation>
    </message>
    <message>
        <source>%lld 个场景 · %lld 个镜头 · 合计 %@</source>
        <translation>%lld scenes · %lld shots · %@ in total</translation>
    </message>
    <message>
        <source>（续）</source>
        <translation> (cont.)</translation>
    </message>
    <message>
        <source>%lld 个镜头 · %@</source>
        <translation>%lld shots · %@</translation>
    </message>
    <message numerus="yes">
        <source>%lld 个拍摄日的数据无法读取，本机保留原样</source>
        <translation>
            <numerusform>The data of %lld shoot day could not be read; it is kept as it is on this computer</numerusform>
            <numerusform>The data of %lld shoot days could not be read; they are kept as they are on this computer</numerusform>
        </translation>
    </message>
    <message>
        <source>未能保存本机更改，请重试：%@</source>
        <translation>Could not save the local changes. Please try again: %@</translation>
    </message>
</context>
</TS>
