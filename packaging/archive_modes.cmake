# Run by cpack once it has made the packages: the members of a .deb (an ar
# archive) carry the modes of the files cpack wrote them from, which follow
# its umask. dpkg never reads them; they are set to 0644, as dpkg-deb writes
# them, so that the packages are the same bytes under any umask. Each member
# header is 60 bytes, its mode 8 octal digits at offset 40.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND perl -e [==[
      open(my $f, "+<:raw", $ARGV[0]) or die "$ARGV[0]: $!\n";
      my $at = 8;
      while (seek($f, $at, 0) && read($f, my $header, 60) == 60) {
        die "$ARGV[0]: not an ar archive\n" unless substr($header, 58, 2) eq "`\n";
        seek($f, $at + 40, 0);
        print $f "100644  ";
        my $size = substr($header, 48, 10) + 0;
        $at += 60 + $size + ($size % 2);
      }
      close($f) or die "$ARGV[0]: $!\n";
    ]==] "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
