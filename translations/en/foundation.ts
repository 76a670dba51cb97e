<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>foundation</name>
    <message>
        <source>撤销 %@</source>
        <translation>Undo %@</translation>
    </message>
    <message>
        <source>重做 %@</source>
        <translation>Redo %@</translation>
    </message>
</context>
</TS>
