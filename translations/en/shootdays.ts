<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>shootdays</name>
    <message>
        <source>未填写场景</source>
        <translation>No scene</translation>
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
</context>
</TS>
