<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant" sourcelanguage="zh_CN">
<context>
    <name>export</name>
    <message>
        <source>拍摄计划 PDF</source>
        <translation>拍攝計劃 PDF</translation>
    </message>
    <message>
        <source>拍摄计划 PDF 生成失败，请重试</source>
        <translation>拍攝計劃 PDF 產生失敗，請重試</translation>
    </message>
</context>
</TS>
