<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>export</name>
    <message>
        <source>拍摄计划 PDF</source>
        <translation>Shooting schedule PDF</translation>
    </message>
    <message>
        <source>拍摄计划 PDF 生成失败，请重试</source>
        <translation>Couldn't create the shooting schedule PDF. Please try again.</translation>
    </message>
</context>
</TS>
