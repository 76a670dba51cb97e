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
    <message>
        <source>没有文件名</source>
        <translation>沒有檔案名稱</translation>
    </message>
    <message>
        <source>目标是文件夹</source>
        <translation>目標是資料夾</translation>
    </message>
    <message>
        <source>目标不是普通文件，没有覆盖它</source>
        <translation>目標不是一般檔案，沒有覆蓋它</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>磁碟空間不足</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>沒有寫入權限</translation>
    </message>
    <message>
        <source>文件正被占用</source>
        <translation>檔案正被佔用</translation>
    </message>
</context>
</TS>
