<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
<context>
    <name>foundation</name>
    <message>
        <source>撤销 %@</source>
        <translation>復原 %@</translation>
    </message>
    <message>
        <source>重做 %@</source>
        <translation>重做 %@</translation>
    </message>
</context>
</TS>
