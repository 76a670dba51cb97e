<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>media</name>
    <message>
        <source>%lld / %lld</source>
        <translation>%lld / %lld</translation>
    </message>
</context>
</TS>
